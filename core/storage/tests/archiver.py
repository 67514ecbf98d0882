#!/usr/bin/python3
"""A stand-in for the outside archiving process, run once per call by the tests.

usage: archiver.py ROOT ANSWERS

Takes every action file from ROOT/Action (in name order), answers each "archive" job in turn
with the next word of ANSWERS (a comma list, its last word repeated):
  archive  copies the file into ROOT/store and reports success
  fail     reports a failed archive (Status 1, ErrorCode 28), copies nothing
  restore  reports a successful restore of the job's detail
  delete   reports a successful delete of the job's detail
  Archive  reports success under a child named "Archive"
and leaves one result file per action file in ROOT/Processed, then moves the action file to
ROOT/History. With "foreign" as the first word the result's top element is "duq-report".
Prints the result files' paths.
"""

import os
import shutil
import sys
import xml.etree.ElementTree as ET


def answer(job, word, store):
    name = job.get("FileName", "")
    kind = "archive"
    attributes = {"FileName": name, "Status": "0", "Message": "done"}
    if word == "archive":
        os.makedirs(store, exist_ok=True)
        shutil.copyfile(name, os.path.join(store, os.path.basename(name)))
    elif word == "fail":
        attributes.update({"Status": "1", "ErrorCode": "28", "Message": "no space left"})
    elif word in ("restore", "delete", "Archive"):
        kind = word
    else:
        raise SystemExit("unknown answer " + word)
    child = ET.Element(kind, attributes)
    for tag in ("JobNumber", "RecordingID", "RecordingDetailID"):
        ET.SubElement(child, tag).text = job.findtext(tag, "")
    return child


def main():
    root, answers = sys.argv[1], sys.argv[2].split(",")
    foreign = answers[0] == "foreign"
    if foreign:
        answers = answers[1:] or ["archive"]
    action_folder = os.path.join(root, "Action")
    index = 0
    for action in sorted(os.listdir(action_folder)):
        path = os.path.join(action_folder, action)
        result = ET.Element("duq-report" if foreign else "duq-result")
        for job in ET.parse(path).getroot().findall("archive"):
            result.append(answer(job, answers[min(index, len(answers) - 1)], os.path.join(root, "store")))
            index += 1
        target = os.path.join(root, "Processed", "result-" + action)
        ET.ElementTree(result).write(target, encoding="utf-8", xml_declaration=True)
        shutil.move(path, os.path.join(root, "History", action))
        print(target)


if __name__ == "__main__":
    main()
