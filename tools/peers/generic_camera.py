"""A self-describing camera's discovery files, made from one profile.

Usage: generic_camera.py routes PROFILE.json      prints the discovery routes as JSON
       generic_camera.py cache PROFILE.json FOLDER  writes the model's cache files

fake_camera.py takes a profile as the routes' entry "=profile" (its other routes win).
A profile is a JSON object with:
    "model", "soft_version", "serial"   the model and version reply
                                         ("ModelName=...&SoftVersion=...&Serial=...")
    "description"                        the text of "/ConfigInfo.txt"
    "limitation"                         the text of "/limitation.xml" (optional)
    "bitmap"                             the appearance picture: {"width": w, "height": h}
                                         for a 24-bit Windows bitmap written here, or a
                                         text taken as its bytes (U+0000-U+00FF); absent or
                                         null: the camera serves an empty "/appearance.bmp"
    "cache"                              optional overrides of the cache files: "conf",
                                         "limitation" and "bmp" texts, a null value leaves
                                         that file out
Cache files are named after the model: ".conf" holds the description and
"&SoftwareVersion=" with the firmware version; ".limitation" and ".bmp" as served.
"""

import json
import os
import struct
import sys


def bitmap_bytes(picture):
    """A bottom-up 24-bit bitmap with a file header, or the profile's own bytes."""
    if picture is None:
        return b""
    if isinstance(picture, str):
        return picture.encode("latin-1")
    width, height = picture["width"], picture["height"]
    stride = (width * 3 + 3) // 4 * 4
    rows = b""
    for y in range(height):
        row = b"".join(bytes(((x * 40) & 255, (y * 60) & 255, 128)) for x in range(width))
        rows += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return head + info + rows


def discovery_routes(profile):
    reply = "ModelName=%s&SoftVersion=%s" % (profile["model"], profile["soft_version"])
    if "serial" in profile:
        reply += "&Serial=%s" % profile["serial"]
    routes = {
        "/command/inquiry.cgi?inq=system": {"body": reply},
        "/ConfigInfo.txt": {"body": profile.get("description", "")},
        "/appearance.bmp": {"body": bitmap_bytes(profile.get("bitmap")).decode("latin-1")},
    }
    if "limitation" in profile:
        routes["/limitation.xml"] = {"body": profile["limitation"]}
    return routes


def cache_files(profile):
    files = {
        ".conf": (profile.get("description", "") + "&SoftwareVersion=" + profile["soft_version"]).encode("latin-1"),
        ".limitation": profile.get("limitation", "").encode("latin-1"),
        ".bmp": bitmap_bytes(profile.get("bitmap")),
    }
    for kind, text in profile.get("cache", {}).items():
        key = "." + kind
        files[key] = None if text is None else text.encode("latin-1")
    return {profile["model"] + kind: data for kind, data in files.items() if data is not None}


def main():
    with open(sys.argv[2], encoding="utf-8") as profile_file:
        profile = json.load(profile_file)
    if sys.argv[1] == "routes":
        json.dump(discovery_routes(profile), sys.stdout)
    elif sys.argv[1] == "cache":
        os.makedirs(sys.argv[3], exist_ok=True)
        for name, data in cache_files(profile).items():
            with open(os.path.join(sys.argv[3], name), "wb") as out:
                out.write(data)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
