#!/usr/bin/python3
"""Reference of the block-wise 8-point Lagrange rate converter, written from its description
alone: python3 fs_convert_reference.py SOURCE_RATE TARGET_RATE CHANNELS BLOCK_FRAMES CAPACITY
IN.raw OUT.raw. IN holds interleaved 16-bit little-endian samples; they are fed in blocks of
BLOCK_FRAMES frames with an output capacity of CAPACITY values per block. OUT receives every
block's output values back to back, each block preceded by a 32-bit count and a byte that is
1 when the block returned true."""

import math
import struct
import sys



def to_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def lagrange(y, x):
    w = (x + 3) * (x + 2) * (x + 1) * x * (x - 1) * (x - 2) * (x - 3) * (x - 4)
    return w * ((y[0] / (x + 3) - y[7] / (x - 4)) / -5040 + (y[1] / (x + 2) - y[6] / (x - 3)) / 720
                - (y[2] / (x + 1) - y[5] / (x - 2)) / 240 + (y[3] / x - y[4] / (x - 1)) / 144)


class Converter:
    def __init__(self, source, target, channels):
        self.source, self.target, self.channels = source, target, channels
        self.history = [[0] * 7 for _ in range(channels)]
        self.position = 0.0
        self.counter = 0

    def convert(self, block, capacity):
        out = []
        if self.source == 0 or self.target == 0:
            return False, out
        frames = len(block) // self.channels

        def sample(channel, frame):
            if frame < 0:
                return self.history[channel][7 + frame]
            return block[frame * self.channels + channel]

        while self.position < frames - 4:
            i = math.floor(self.position)
            x = self.position - i
            for channel in range(self.channels):
                if len(out) >= capacity:
                    return False, out
                if x == 0.0 or abs(x) < sys.float_info.min:
                    value = sample(channel, i) / 32767
                else:
                    y = [sample(channel, i - 3 + k) / 32767 for k in range(8)]
                    value = lagrange(y, x)
                single = min(max(to_float32(value), -1.0), 1.0)
                out.append(int(to_float32(single * to_float32(32767.0))))
            self.position += self.source / self.target
            self.counter += 1
            if self.counter == self.target:
                self.counter = 0
                self.position = float(math.trunc(self.position - 0.1 if self.position < 0 else self.position + 0.1))
        for channel in range(self.channels):
            joined = self.history[channel] + [block[f * self.channels + channel] for f in range(frames)]
            self.history[channel] = joined[-7:]
        self.position -= frames
        return True, out


def main():
    source, target, channels, block_frames, capacity = (int(a) for a in sys.argv[1:6])
    data = open(sys.argv[6], "rb").read()
    samples = list(struct.unpack("<%dh" % (len(data) // 2), data))
    converter = Converter(source, target, channels)
    result = bytearray()
    step = block_frames * channels
    for start in range(0, len(samples), step):
        ok, out = converter.convert(samples[start:start + step], capacity)
        result += struct.pack("<iB", len(out), 1 if ok else 0)
        result += struct.pack("<%dh" % len(out), *out)
    open(sys.argv[7], "wb").write(result)


if __name__ == "__main__":
    main()
