// The export's entry and its conversion of movie files alone.

#include "player/app/export/ExportJob.h"
#include "player/app/export/MovieJob.h"

SAviConvertResult ConvertMovieToAvi(SAviConvertParams& params) {
  CMovieJob job(params);
  if (!job.Prepare() || !job.OpenOutput(nullptr) || !job.PreScan()) return job.Finish();

  // The first picture is the first frame a decoder can start from.
  uint32_t start = job.ReadFirstPicture();
  if (job.HasFailed()) return job.Finish();
  InitCodecLibrary();
  job.WriteFrame(kExportFirstPicture);
  job.ResetPlacement(job.Frame().Info.FrameType);

  for (uint32_t i = start; i < job.Total();) {
    if (!job.ShouldGoOn()) break;
    job.SplitIfDue(nullptr);
    if (job.HasFailed()) break;
    const EPlaced placed = job.Place(i, true, true, kExportLaterPicture);
    if (placed != EPlaced::AgainQuiet) job.SetProgress(i, job.Total());
    if (placed == EPlaced::Next) ++i;
  }
  return job.Finish();
}

SAviConvertResult ConvertToAvi(SAviConvertParams& params) {
  params.WrittenFiles.clear();
  if (params.AudioFileCount == 0) return ConvertMovieToAvi(params);
  if (params.MovieFileCount == 0) return ConvertAudioToWav(params);
  return ConvertMovieWithAudioToAvi(params);
}
