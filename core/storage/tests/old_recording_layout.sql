-- A recording database of an earlier version: Recording without the columns added since
-- (Archived, TriggerIoBoxID, TriggerIoPinID, MetaData, FullPath, AssociatedDeviceID) and
-- with the Protect column of that time; RecordingDetail as it is now.
CREATE TABLE "Recording" (
  "ID" SERIAL,
  "CameraID" INTEGER,
  "FileName" VARCHAR(1020),
  "SubDirectory" VARCHAR(1020),
  "Trigger" SMALLINT,
  "StartTime" TIMESTAMP(4) without time zone,
  "StartTimeAvailable" TIMESTAMP(4) without time zone,
  "EndTime" TIMESTAMP(4) without time zone,
  "NumberOfFiles" SMALLINT,
  "Deleted" SMALLINT,
  "StorageLocationID" INTEGER,
  "InputGUID" VARCHAR(255),
  "Protect" BOOLEAN DEFAULT false
);
CREATE TABLE "RecordingDetail" (
  "ID" SERIAL,
  "RecordingID" INTEGER,
  "FileName" VARCHAR(255),
  "IsArchived" BOOLEAN,
  "IsLocal" BOOLEAN,
  "ArchiveDate" TIMESTAMP(4) without time zone,
  "StartTime" TIMESTAMP(4) without time zone,
  "EndTime" TIMESTAMP(4) without time zone,
  CONSTRAINT "RecordingDetail_FileName" UNIQUE ("FileName")
);

-- 1: two archived files; 2: none; 3: marked deleted, one file; 4: protected, one file.
INSERT INTO "Recording" ("CameraID", "FileName", "SubDirectory", "Trigger", "StartTime", "StartTimeAvailable",
                         "EndTime", "NumberOfFiles", "Deleted", "StorageLocationID", "InputGUID", "Protect") VALUES
  (7, 'Front 2026-01-05 080000 S', 'Cams Front 2026-01-05', 2, '2026-01-05 08:00:00', '2026-01-05 08:00:00',
   '2026-01-05 09:00:00', 2, 0, 1, '', false),
  (7, 'Front 2026-01-05 100000 S', 'Cams Front 2026-01-05', 2, '2026-01-05 10:00:00', '2026-01-05 10:00:00',
   '2026-01-05 11:00:00', 1, 0, 1, '', false),
  (8, 'Back 2026-01-06 120000 A', 'Cams Back 2026-01-06', 4, '2026-01-06 12:00:00', '2026-01-06 12:00:00',
   '2026-01-06 12:05:00', 1, -1, 1, '', false),
  (8, 'Back 2026-01-06 130000 M', 'Cams Back 2026-01-06', 1, '2026-01-06 13:00:00', '2026-01-06 13:00:00',
   '2026-01-06 13:05:00', 1, 1, 1, '', true);

INSERT INTO "RecordingDetail" ("RecordingID", "FileName", "IsArchived", "IsLocal", "StartTime", "EndTime") VALUES
  (1, 'Front 2026-01-05 080000 S 000000.cam', true, false, '2026-01-05 08:00:00', '2026-01-05 08:30:00'),
  (1, 'Front 2026-01-05 080000 S 000001.cam', true, true, '2026-01-05 08:30:00', '2026-01-05 09:00:00'),
  (3, 'Back 2026-01-06 120000 A 000000.cam', true, false, '2026-01-06 12:00:00', '2026-01-06 12:05:00'),
  (4, 'Back 2026-01-06 130000 M 000000.cam', true, false, '2026-01-06 13:00:00', '2026-01-06 13:05:00');
