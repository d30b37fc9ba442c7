#!/usr/bin/env python3
"""Writes the program's alert sounds into this folder: one short chime per message
sound, one looping ring per ring tone, and the two call cues. Every sound is
synthesised here from sine partials, so the files carry no one else's rights.
Run it again after changing a recipe; the output is the same on every run."""

import math
import os
import struct
import wave

RATE = 16000
HERE = os.path.dirname(os.path.abspath(__file__))

MESSAGE = ["ceres", "antimony", "argon", "ariel", "beryllium", "carme", "cobalt", "elara", "europa",
           "fluorine", "gallium", "helium", "iapetus", "io", "krypton", "rhea", "salacia", "tethys",
           "titan", "xenon"]
RING = ["atria", "acheron", "callisto", "dione", "ganymede", "girtab", "kuma", "luna", "nasqueron",
        "oberon", "phobos", "pyxis", "rasalas", "sedna", "solarium", "themos", "titania", "triton",
        "umbriel", "zeta"]

# Semitone steps of a few pleasant scales, used to pick the notes of each sound.
SCALES = [[0, 4, 7, 12], [0, 3, 7, 10], [0, 5, 7, 12], [0, 2, 7, 9], [0, 4, 9, 12]]


def note(freq, start, length, samples, gain=0.5, decay=6.0, bright=0.35):
    """Adds a bell-like note (a fundamental and two soft overtones) to the samples."""
    first = int(start * RATE)
    count = int(length * RATE)
    for i in range(count):
        if first + i >= len(samples):
            break
        t = i / RATE
        attack = min(1.0, t / 0.006)
        env = attack * math.exp(-decay * t)
        v = math.sin(2 * math.pi * freq * t)
        v += bright * math.sin(2 * math.pi * freq * 2 * t)
        v += bright * 0.4 * math.sin(2 * math.pi * freq * 3.01 * t)
        samples[first + i] += gain * env * v / (1 + 1.4 * bright)


def write(name, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.85 / peak if peak > 0.85 else 1.0
    tail = int(0.01 * RATE)
    frames = bytearray()
    for i, s in enumerate(samples):
        fade = min(1.0, (len(samples) - i) / tail)
        frames += struct.pack("<h", int(max(-1.0, min(1.0, s * scale * fade)) * 32767))
    with wave.open(os.path.join(HERE, "mv_" + name + ".wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def hz(semitones_from_a4):
    return 440.0 * 2 ** (semitones_from_a4 / 12.0)


def message_sound(index):
    scale = SCALES[index % len(SCALES)]
    root = 3 + (index * 5) % 12  # C5 and up
    steps = 2 + index % 2
    gap = 0.07 + 0.02 * (index % 3)
    length = gap * (steps - 1) + 0.45
    samples = [0.0] * int(length * RATE)
    for k in range(steps):
        degree = scale[(k * (1 + index % 3)) % len(scale)]
        note(hz(root + degree), k * gap, length - k * gap, samples, gain=0.5, decay=7.0 + index % 4,
             bright=0.2 + 0.05 * (index % 5))
    return samples


def ring_sound(index):
    scale = SCALES[index % len(SCALES)]
    root = -5 + (index * 7) % 12  # around E4
    pattern = 3 + index % 3
    beat = 0.16 + 0.02 * (index % 4)
    length = 2.0  # one round; the player loops it
    samples = [0.0] * int(length * RATE)
    for rep in range(2):
        for k in range(pattern):
            degree = scale[(k + rep * (index % 2)) % len(scale)]
            start = rep * (pattern * beat + 0.12) + k * beat
            if start < 1.5:
                note(hz(root + degree), start, 0.5, samples, gain=0.55, decay=5.0,
                     bright=0.3 + 0.04 * (index % 6))
    return samples


def cue(freqs, gap):
    length = gap * (len(freqs) - 1) + 0.35
    samples = [0.0] * int(length * RATE)
    for k, f in enumerate(freqs):
        note(f, k * gap, length - k * gap, samples, gain=0.5, decay=9.0, bright=0.15)
    return samples


def main():
    for i, name in enumerate(MESSAGE):
        write("msg_" + name, message_sound(i))
    for i, name in enumerate(RING):
        write("ring_" + name, ring_sound(i))
    write("connect", cue([hz(3), hz(10)], 0.09))
    write("hangup", cue([hz(7), hz(0), hz(-5)], 0.11))


if __name__ == "__main__":
    main()
