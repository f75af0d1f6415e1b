#!/usr/bin/env python3
"""Generates the two large constant tables of pass composition.

  src/tables/pass_key_table.inc      10800 pass keys (0..239)
  src/tables/pass_mask_patterns.inc  4 planes x 6 rows x 1536 mask bytes

Both files hold only the numbers, in table order, separated by commas, so
that the C++ sources can include them inside an initialiser and any other
tool can read the same values.

The output is fully deterministic: a fixed-seed generator of our own (not
Python's `random`, whose algorithms may change between versions) drives
every choice. Run with --check to verify that the files in the tree are
what this script produces.

Properties the tables keep:
  pass keys  - the fixed opening sequence below; the table is 45 shuffled
               rounds of all 240 keys, so every key occurs exactly 45 times
               and key mod each pass count (1, 2, 4, 6, 8, 12, 16) is
               uniform over every round of 240 consecutive keys.
  masks      - every 4-byte group has exactly 16 of its 32 bits set; rows
               3, 4, 5 are the complements of rows 0, 1, 2; planes 0..2 are
               identical; plane 3 holds plane 0's rows 0, 3, 2, 3, 4, 5;
               rows 0..2 of plane 0 begin with the fixed bytes below.
"""

import argparse
import os
import sys

KEY_COUNT = 10800
KEY_VALUES = 240
KEY_PREFIX = [0, 134, 46, 193, 139, 114, 83, 214, 196, 178, 41, 205, 169, 122, 72, 3]

MASK_PLANES = 4
MASK_ROWS = 6
MASK_ROW_BYTES = 1536
MASK_PREFIXES = [
    [0x1E, 0xC5, 0x8A, 0x75, 0x92, 0x2F, 0x5A, 0x2B],
    [0xBA, 0xCE, 0x54, 0x61, 0x38, 0x2F, 0x03, 0xBE],
    [0x0C, 0xE3, 0x0B, 0xE7, 0x5C, 0xAC, 0xBB, 0x42],
]
PLANE3_ROWS = [0, 3, 2, 3, 4, 5]


class SplitMix64:
    """Small deterministic 64-bit generator."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        """Uniform integer in 0..n-1 (rejection sampling, no modulo bias)."""
        limit = (1 << 64) - ((1 << 64) % n)
        while True:
            v = self.next()
            if v < limit:
                return v % n

    def shuffle(self, items):
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]


def pass_keys():
    rng = SplitMix64(0x5041535345594B31)
    keys = []
    rounds = KEY_COUNT // KEY_VALUES
    for r in range(rounds):
        if r == 0:
            rest = [k for k in range(KEY_VALUES) if k not in KEY_PREFIX]
            rng.shuffle(rest)
            keys.extend(KEY_PREFIX + rest)
        else:
            block = list(range(KEY_VALUES))
            rng.shuffle(block)
            keys.extend(block)
    return keys


def popcount(v):
    return bin(v).count("1")


def random_group(rng):
    """Four bytes with exactly 16 of their 32 bits set."""
    bits = list(range(32))
    rng.shuffle(bits)
    word = 0
    for b in bits[:16]:
        word |= 1 << b
    return [(word >> 24) & 0xFF, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF]


def mask_patterns():
    rng = SplitMix64(0x4D41534B50415454)
    base = []
    for prefix in MASK_PREFIXES:
        for g in range(0, len(prefix), 4):
            if sum(popcount(b) for b in prefix[g:g + 4]) != 16:
                raise SystemExit("fixed mask bytes break the 16-of-32 rule")
        row = list(prefix)
        while len(row) < MASK_ROW_BYTES:
            row.extend(random_group(rng))
        base.append(row)
    plane0 = base + [[b ^ 0xFF for b in row] for row in base]
    planes = [plane0, plane0, plane0, [plane0[r] for r in PLANE3_ROWS]]
    return [b for plane in planes for row in plane for b in row]


def check_keys(keys):
    assert len(keys) == KEY_COUNT
    assert keys[:len(KEY_PREFIX)] == KEY_PREFIX
    counts = [0] * KEY_VALUES
    for k in keys:
        assert 0 <= k < KEY_VALUES
        counts[k] += 1
    assert 8 <= min(counts) and max(counts) <= 65


def check_masks(masks):
    assert len(masks) == MASK_PLANES * MASK_ROWS * MASK_ROW_BYTES
    for g in range(0, len(masks), 4):
        assert sum(popcount(b) for b in masks[g:g + 4]) == 16


def render(values, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(", ".join(str(v) for v in values[i:i + per_line]))
    return ",\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the files in the tree instead of writing")
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    keys = pass_keys()
    masks = mask_patterns()
    check_keys(keys)
    check_masks(masks)
    outputs = {
        os.path.join(root, "src", "tables", "pass_key_table.inc"): render(keys, 16),
        os.path.join(root, "src", "tables", "pass_mask_patterns.inc"): render(masks, 16),
    }
    status = 0
    for path, text in outputs.items():
        if args.check:
            with open(path, encoding="ascii") as f:
                if f.read() != text:
                    print(f"{os.path.relpath(path, root)} differs from the generator's output", file=sys.stderr)
                    status = 1
        else:
            with open(path, "w", encoding="ascii", newline="\n") as f:
                f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
