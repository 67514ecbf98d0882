#!/usr/bin/python3
"""An audio recording with a pause: python3 make_paused_aud.py OUT_DIR SECONDS PAUSE_AFTER PAUSE.
G.711 at 8000 Hz mono, 512 samples a frame; frames from PAUSE_AFTER on are recorded PAUSE
seconds later. Prints the path written."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "..", "..", "tools", "fixtures"))

from reelfix import media  # noqa: E402
from reelfix.aud import audio_frames  # noqa: E402
from reelfix.cdatetime import TICKS_PER_SECOND  # noqa: E402
from reelfix.series import base_name, write_series  # noqa: E402


def main():
    out_dir, seconds, pause_after, pause = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    start = 134110377300000000
    encoded = media.encode_audio("g711", seconds, 8000, 1, 512, 440)
    frames = audio_frames(encoded, "g711", start, 8000, 1)
    for frame in frames[pause_after:]:
        frame.time += int(pause * TICKS_PER_SECOND)
        frame.elements[0].data = frame.elements[0].data[:8] + frame.time.to_bytes(8, "little") + frame.elements[0].data[16:]
    for path in write_series(out_dir, base_name("Microphone", start, 1), "aud", frames, 1, start):
        print(path)


if __name__ == "__main__":
    main()
