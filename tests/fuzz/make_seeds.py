#!/usr/bin/env python3
"""Writes the small seed files of the MOD and pattern file fuzzers."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226]


def mod(tag=b"M.K.", channels=4, patterns=1, song_length=1, orders=(0,), samples=(),
        title=b"seed", cut=0, extra_orders=(), slots=31):
    """slots=15 with tag=b"" gives the old Soundtracker layout."""
    head = title.ljust(20, b"\0")
    data = b""
    hdrs = []
    for i in range(slots):
        if i < len(samples):
            name, body, finetune, volume, loop_start, loop_len = samples[i]
            hdrs.append(name[:22].ljust(22, b"\0") + struct.pack(">HBBHH", len(body) // 2, finetune, volume,
                                                                loop_start, loop_len))
            data += body
        else:
            hdrs.append(b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1))
    table = bytearray(128)
    for i, o in enumerate(orders):
        table[i] = o
    for i, o in extra_orders:
        table[i] = o
    out = head + b"".join(hdrs) + bytes([song_length, 0]) + bytes(table) + tag
    pat = bytearray()
    for p in range(patterns):
        for row in range(64):
            for ch in range(channels):
                if (row + ch + p) % 4 == 0:
                    period = PERIODS[(row + ch) % len(PERIODS)]
                    ins = (row + p) % 32
                    pat += bytes([(ins & 0xF0) | (period >> 8), period & 0xFF,
                                  ((ins & 0x0F) << 4) | (row % 16), row * 3 % 256])
                else:
                    pat += b"\0\0\0\0"
    out += bytes(pat) + data
    return out[:len(out) - cut] if cut else out


def wave(n, step=9):
    return bytes(((i * step) % 256) for i in range(n))


def pattern_file(channels, rows, tail=b"", version=1, cut=0):
    out = b"OVPF" + bytes([version, channels]) + struct.pack("<H", rows)
    for r in range(rows):
        for c in range(channels):
            out += bytes([(r + c) % 98, (r * 7 + c) % 256, c % 16, r % 256])
    out += tail
    return out[:len(out) - cut] if cut else out


def write(folder, name, data):
    path = os.path.join(HERE, "seeds", folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    assert len(data) < 10240, name


two = [(b"lead", wave(64), 0x0F, 64, 4, 8), (b"bass", wave(30, 5), 0x08, 40, 0, 1)]
write("mod_reader", "mk_one_pattern.mod", mod(samples=two))
write("mod_reader", "6chn.mod", mod(tag=b"6CHN", channels=6, song_length=2, orders=(0, 0), samples=two))
write("mod_reader", "12ch.mod", mod(tag=b"12CH", channels=12, samples=two[:1]))
write("mod_reader", "tdz1_unnamed_patterns.mod", mod(tag=b"TDZ1", channels=1, patterns=4, song_length=2,
                                                     orders=(1, 0), samples=two))
write("mod_reader", "later_orders_name_more.mod", mod(patterns=3, song_length=1, orders=(0,),
                                                      extra_orders=((5, 2),), samples=two))
write("mod_reader", "cut_sample_data.mod", mod(samples=two, cut=40))
write("mod_reader", "0chn.mod", mod(tag=b"0CHN", channels=0, song_length=3, orders=(0, 2, 1), samples=two))
write("mod_reader", "no_tag.mod", mod(tag=b"\x04\x80\x80\x80", samples=two))

write("mod_reader", "st15.mod", mod(tag=b"", slots=15, patterns=2, song_length=3, orders=(0, 1, 0), samples=two))
# Header bytes the song keeps beyond its fields: loop length 0, names padded
# with spaces or with bytes after their NUL, finetune high nibbles, volumes
# above 64, an empty slot with text, order bytes after the song length.
quirky = [(b"lead" + b" " * 18, wave(64), 0xA3, 0x50, 0, 0), (b"bass\0old", wave(30, 5), 0x08, 40, 5, 1),
          (b"greetings to all", b"", 0x05, 32, 3, 7)]
write("mod_reader", "quirky_headers.mod", mod(tag=b"M!K!", title=b"quirks  \0tail", patterns=2, song_length=1,
                                               orders=(0,), extra_orders=((9, 1),), samples=quirky))
write("mod_reader", "xm_signature.mod", b"Extended Module: seed" + bytes(range(256)) * 5)
write("mod_reader", "s3m_signature.mod", bytes(44) + b"SCRM" + bytes(range(256)) * 5)
write("mod_reader", "it_signature.mod", b"IMPM" + bytes(range(256)) * 5)

write("pattern_reader", "4ch_4rows.ovp", pattern_file(4, 4))
write("pattern_reader", "1ch_1row_tail.ovp", pattern_file(1, 1, tail=b"\xEE" * 12))
write("pattern_reader", "255ch_1row.ovp", pattern_file(255, 1))
write("pattern_reader", "2ch_64rows.ovp", pattern_file(2, 64))
write("pattern_reader", "cut.ovp", pattern_file(3, 8, cut=5))
write("pattern_reader", "version2.ovp", pattern_file(1, 2, version=2))

# The sound import's seeds start with the byte that picks the import choices
# (bit 0: C-4, bits 1-2: mix/left/right, bit 3: normalize). Files of the
# types only libsndfile writes (FLAC, Ogg, Opus, MP3, AIFF) are kept as made
# by it; the ones below carry loops and volumes.
def iff_chunk(cid, body, big=True):
    out = cid + struct.pack(">I" if big else "<I", len(body)) + body
    return out + (b"\0" if len(body) % 2 else b"")


def svx(body, one_shot, repeat, rate=8363, compression=0, volume=0x8000):
    vhdr = struct.pack(">IIIHBBI", one_shot, repeat, 32, rate, 1, compression, volume)
    chunks = iff_chunk(b"VHDR", vhdr) + iff_chunk(b"NAME", b"seed") + iff_chunk(b"BODY", body)
    return b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"8SVX" + chunks


def wav_with_loop(frames, start, end, rate=22050, channels=2):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    data = b"".join(struct.pack("<h", (i * 977) % 20000 - 10000) for i in range(frames * channels))
    smpl = struct.pack("<9I", 0, 0, 45351, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, start, end, 0, 0)
    chunks = iff_chunk(b"fmt ", fmt, False) + iff_chunk(b"data", data, False) + iff_chunk(b"smpl", smpl, False)
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


body8 = bytes((v * 7) & 0xFF for v in range(200))
write("sound_reader", "looped_half_volume.8svx", b"\x00" + svx(body8, 80, 120))
write("sound_reader", "fibonacci.8svx", b"\x01" + svx(bytes(range(0, 200, 3)), 0, 0, compression=1))
write("sound_reader", "looped_stereo.wav", b"\x04" + wav_with_loop(300, 40, 250))
