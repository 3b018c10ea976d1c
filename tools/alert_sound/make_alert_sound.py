#!/usr/bin/env python3
"""Writes assets/sounds/notification_alert.wav: the short two-tone chime of the expiry and chat alerts.

16-bit mono PCM at 44.1 kHz, about 0.45 s: a soft A5 followed by an E6, each with a quick attack and a
gentle exponential decay, a touch of the second harmonic for warmth. Deterministic, so running it again
gives the same bytes.

    python3 tools/alert_sound/make_alert_sound.py [output.wav]
"""
import math
import os
import struct
import sys
import wave

RATE = 44100
PEAK = 0.55  # of full scale, so the chime never clips or startles


def tone(freq, start, length, total):
    """Samples of one note placed at start (seconds) in a buffer of total samples."""
    out = [0.0] * total
    first = int(start * RATE)
    count = int(length * RATE)
    attack = int(0.008 * RATE)
    for i in range(count):
        n = first + i
        if n >= total:
            break
        t = i / RATE
        env = min(1.0, i / attack) * math.exp(-t * 7.0)
        # Fade the very end to silence so the note never clicks off.
        tail = count - i
        if tail < attack:
            env *= tail / attack
        s = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(2 * math.pi * 2 * freq * t)
        out[n] = env * s / 1.25
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "assets", "sounds", "notification_alert.wav")
    path = sys.argv[1] if len(sys.argv) > 1 else default
    total = int(0.45 * RATE)
    first = tone(880.0, 0.0, 0.22, total)
    second = tone(1318.5, 0.14, 0.31, total)
    samples = [a + b for a, b in zip(first, second)]
    top = max(abs(s) for s in samples) or 1.0
    frames = b"".join(struct.pack("<h", int(round(s / top * PEAK * 32767))) for s in samples)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    print(f"{path}: {total / RATE:.2f} s, {len(frames)} bytes of samples")


if __name__ == "__main__":
    main()
