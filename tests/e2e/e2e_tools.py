#!/usr/bin/env python3
"""Helpers of the end-to-end test, standard library only.

  e2e_tools.py sink FIFO OUT MAX_BYTES
      Drains the audio FIFO at the pace of a real sound card (44100 stereo
      16-bit frames a second), so the program's audio thread runs in real
      time; keeps the first MAX_BYTES in OUT. Runs until terminated.
  e2e_tools.py audio RAW [SKIP_BYTES [LENGTH_BYTES]]
      Checks that captured signed 16-bit audio (after SKIP_BYTES, e.g. a WAV
      header, for LENGTH_BYTES or to the end) is not silent.
  e2e_tools.py silent RAW SKIP_BYTES LENGTH_BYTES
      Checks that a stretch of captured audio is silent (every value within
      a hair of zero).
  e2e_tools.py drawn XWD
      Exit status 0 when an xwd screenshot shows more than one flat colour
      (a quick look at a sample of its pixels, for polling).
  e2e_tools.py screenshot XWD PNG
      Checks that an xwd screenshot is not one flat colour and writes it as PNG.
  e2e_tools.py same XWD XWD
      Exit status 0 when two xwd screenshots of the same size show exactly
      the same pixels; otherwise says how many differ, and where.
  e2e_tools.py changed XWD XWD
      Exit status 0 when two xwd screenshots of the same size differ in more
      than a tenth of their pixels (a modal dialog dims everything behind
      it); the window's title, which the dump holds too, does not count.
  e2e_tools.py wmclose WINDOW_ID
      Asks the window to close as a window manager does (a WM_DELETE_WINDOW
      message through libX11, on $DISPLAY).
  e2e_tools.py notes BEFORE AFTER ROW:NOTE_AND_INSTRUMENT...
      Compares two pattern listings of `orvane-cli info --patterns` and checks
      that they differ in exactly the given cells, all in the first channel
      of one pattern, each now starting with the given text ("00:C-4 01").
  e2e_tools.py edited BEFORE AFTER LEAST
      Compares two such listings: the same shape, and at least LEAST cells
      changed, all in one pattern.
  e2e_tools.py squaresong OUT TITLE HALF CYCLES LEVEL ORDER...
      Writes a 4-channel MOD song with empty patterns 0 up to the highest
      ORDER, the order list ORDER..., and instrument 1 a looped square wave:
      CYCLES periods of HALF frames at LEVEL, then HALF frames at -LEVEL.
  e2e_tools.py livesong OUT ORDER...
      Writes a 4-channel MOD song at speed 3 whose patterns 0, 1 and 2 each
      start a looped square wave (instrument 1) at a pitch and volume of
      their own on their first row, with the order list ORDER...
  e2e_tools.py switch RAW CUED_WAV PLAIN_WAV FRAMES SPAN
      Lines captured audio up with two renders of the song at their first
      sound and checks that, over SPAN frames from there, it is the render
      of CUED_WAV frame for frame, and first differs from PLAIN_WAV exactly
      FRAMES frames in (where the pattern played first ends).
  e2e_tools.py jacktransport PREFIX RENDER_WAV LOCATE_FRAME LEAD_BPM
      Checks a jack_transport_probe recording against orvane-cli's render:
      each rolling period is the render from the transport's frame, each
      stopped one (after the first second) silent, a locate to LOCATE_FRAME
      seen while rolling; with LEAD_BPM above 0 each rolling period also
      carries the livesong's bar, beat and that BPM.
"""
import os
import select
import signal
import struct
import sys
import time
import zlib

BYTES_PER_SECOND = 44100 * 2 * 2


def sink(fifo, out_path, max_bytes):
    stop = False

    def on_term(_signum, _frame):
        nonlocal stop
        stop = True

    signal.signal(signal.SIGTERM, on_term)
    # Opened for reading and writing: the FIFO never reports end-of-file, so
    # the audio output may open and close it as often as it likes.
    fd = os.open(fifo, os.O_RDWR)
    kept = 0
    total = 0
    start = None
    with open(out_path, "wb") as out:
        while not stop:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if not ready:
                continue
            now = time.monotonic()
            if start is None:
                start = now
            allowed = int((now - start) * BYTES_PER_SECOND) + 16384 - total
            if allowed <= 0:
                time.sleep(0.005)
                continue
            data = os.read(fd, min(allowed, 65536))
            total += len(data)
            if kept < max_bytes:
                piece = data[: max_bytes - kept]
                out.write(piece)
                out.flush()
                kept += len(piece)


def read_stretch(raw_path, skip, length):
    with open(raw_path, "rb") as f:
        data = f.read()[skip:]
    if length is not None:
        data = data[:length]
    return data[: len(data) // 4 * 4]


def silent(raw_path, skip, length):
    data = read_stretch(raw_path, skip, length)
    count = len(data) // 2
    if count == 0:
        print(f"silent: nothing was captured at {skip}..{skip + length} of {raw_path}")
        return 1
    values = struct.unpack(f"<{count}h", data)
    peak = max(abs(v) for v in values)
    print(f"silent: {len(data) / BYTES_PER_SECOND:.2f} s at {skip / BYTES_PER_SECOND:.2f} s, peak {peak}")
    return 0 if peak <= 2 else 1


def audio(raw_path, skip=0, length=None):
    data = read_stretch(raw_path, skip, length)
    count = len(data) // 2
    if count == 0:
        print(f"audio: nothing was captured in {raw_path}")
        return 1
    values = struct.unpack(f"<{count}h", data[: count * 2])
    loud = sum(1 for v in values if abs(v) > 64)
    peak = max(abs(v) for v in values)
    seconds = len(data) / BYTES_PER_SECOND
    print(f"audio: {seconds:.2f} s captured, peak {peak}, {loud} values above 64")
    if loud < 4410:  # at least 50 ms worth of sound
        print("audio: the captured audio is silent")
        return 1
    return 0


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    header_size, version = struct.unpack(">II", data[0:8])
    if version != 7:
        raise ValueError(f"{path}: not an X11 window dump (version {version})")
    fields = struct.unpack(">25I", data[0:100])
    (pixmap_format, depth, width, height, _xoffset, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb,
     _map_entries, ncolors) = fields[2:20]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"{path}: unsupported dump (format {pixmap_format}, {bits_per_pixel} bits a pixel)")
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    endian = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = bytearray(width * 3)
        if step == 4 and endian == "<" and (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF):
            row[0::3] = line[2::4]  # the usual B, G, R, pad byte order
            row[1::3] = line[1::4]
            row[2::3] = line[0::4]
            rows.append(bytes(row))
            continue
        for x in range(width):
            chunk = line[x * step: x * step + step]
            value = int.from_bytes(chunk, "little" if endian == "<" else "big")
            row[x * 3] = (value & red_mask) >> rs
            row[x * 3 + 1] = (value & green_mask) >> gs
            row[x * 3 + 2] = (value & blue_mask) >> bs
        rows.append(bytes(row))
    return width, height, rows, depth


def drawn(xwd_path):
    with open(xwd_path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        return 1
    header_size = struct.unpack(">I", data[0:4])[0]
    ncolors = struct.unpack(">I", data[76:80])[0]
    pixels = data[header_size + ncolors * 12:]
    words = {pixels[i: i + 3] for i in range(0, len(pixels) - 4, 4 * 997)}
    return 0 if len(words) >= 8 else 1


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def screenshot(xwd_path, png_path):
    width, height, rows, _depth = read_xwd(xwd_path)
    colours = set()
    for row in rows[::4]:
        for x in range(0, len(row), 12):
            colours.add(row[x: x + 3])
    write_png(png_path, width, height, rows)
    print(f"screenshot: {width} x {height}, {len(colours)} colours in a sample of its pixels")
    if len(colours) < 8:
        print("screenshot: the window shows (almost) one flat colour")
        return 1
    return 0


def same(first_path, second_path):
    w1, h1, rows1, _ = read_xwd(first_path)
    w2, h2, rows2, _ = read_xwd(second_path)
    if (w1, h1) != (w2, h2):
        print(f"same: {w1} x {h1} against {w2} x {h2}")
        return 1
    count = 0
    box = [w1, h1, -1, -1]
    for y, (a, b) in enumerate(zip(rows1, rows2)):
        if a == b:
            continue
        for x in range(w1):
            if a[3 * x: 3 * x + 3] != b[3 * x: 3 * x + 3]:
                count += 1
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    if count:
        print(f"same: {count} pixels differ, within ({box[0]}, {box[1]})..({box[2]}, {box[3]})")
        return 1
    return 0


def changed(first_path, second_path):
    w1, h1, rows1, _ = read_xwd(first_path)
    w2, h2, rows2, _ = read_xwd(second_path)
    if (w1, h1) != (w2, h2):
        return 0
    step = 4  # every fourth pixel of a row is enough to tell
    differing = 0
    for a, b in zip(rows1, rows2):
        if a == b:
            continue
        for x in range(0, w1, step):
            if a[3 * x: 3 * x + 3] != b[3 * x: 3 * x + 3]:
                differing += 1
    sampled = h1 * ((w1 + step - 1) // step)
    return 0 if differing * 10 > sampled else 1


def pattern_cells(path):
    cells = {}
    pattern = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Pattern ") and "(" in line:
                pattern = int(line.split()[1])
                continue
            if pattern is None or " | " not in line:
                continue
            parts = line.split(" | ")
            row = int(parts[0], 16)
            for channel, cell in enumerate(parts[1:]):
                cells[(pattern, row, channel)] = cell
    return cells


def notes(before_path, after_path, wanted):
    before = pattern_cells(before_path)
    after = pattern_cells(after_path)
    if set(before) != set(after):
        print("notes: the two songs differ in shape")
        return 1
    changed = sorted(key for key in before if before[key] != after[key])
    for key in changed:
        print("notes: pattern %d row %02X channel %d: %s -> %s" % (key[0], key[1], key[2] + 1, before[key], after[key]))
    expected = {}
    for item in wanted:
        row, text = item.split(":", 1)
        expected[int(row, 16)] = text
    patterns = {key[0] for key in changed}
    if len(changed) != len(expected) or len(patterns) != 1:
        print("notes: expected %d changed cells in one pattern" % len(expected))
        return 1
    for key in changed:
        pattern, row, channel = key
        if channel != 0 or row not in expected or not after[key].startswith(expected[row]):
            print("notes: unexpected change at row %02X channel %d" % (row, channel + 1))
            return 1
    return 0


def edited(before_path, after_path, least):
    """The two songs have the same shape and differ in at least `least`
    cells, all of one pattern."""
    before = pattern_cells(before_path)
    after = pattern_cells(after_path)
    if set(before) != set(after):
        print("edited: the two songs differ in shape")
        return 1
    changed = sorted(key for key in before if before[key] != after[key])
    patterns = {key[0] for key in changed}
    print("edited: %d cells changed in pattern(s) %s" % (len(changed), sorted(patterns)))
    return 0 if len(changed) >= least and len(patterns) == 1 else 1


def wm_close(window_id):
    import ctypes
    import ctypes.util

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        print("wmclose: cannot open the display")
        return 1
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window_id
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return 0


def square_song(path, title, half, cycles, level, orders):
    frames = bytes([level] * half + [256 - level] * half) * cycles
    words = len(frames) // 2
    head = title.encode("latin-1")[:20].ljust(20, b"\0")
    head += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", words, 0, 64, 0, words)
    for _ in range(30):
        head += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    head += bytes([len(orders), 127]) + bytes(orders).ljust(128, b"\0") + b"M.K."
    patterns = max(orders) + 1
    with open(path, "wb") as f:
        f.write(head + bytes(patterns * 64 * 4 * 4) + frames)
    return 0


def live_song(path, orders):
    half, cycles, level = 16, 16, 0x40
    frames = bytes([level] * half + [256 - level] * half) * cycles
    words = len(frames) // 2
    head = b"live".ljust(20, b"\0")
    head += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", words, 0, 64, 0, words)
    for _ in range(30):
        head += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    head += bytes([len(orders), 127]) + bytes(orders).ljust(128, b"\0") + b"M.K."
    body = b""
    # C-2 at volume 64, E-2 at 16, G-2 at 48: any two differ from their
    # first frame on.
    for period, volume in ((856, 0x40), (678, 0x10), (570, 0x30)):
        pattern = bytearray(64 * 4 * 4)
        pattern[0:4] = bytes([period >> 8, period & 0xFF, 0x10 | 0xC, volume])
        pattern[4:8] = bytes([0, 0, 0xF, 0x03])
        body += bytes(pattern)
    with open(path, "wb") as f:
        f.write(head + body + frames)
    return 0


def stereo_frames(data):
    count = len(data) // 4
    return list(struct.iter_unpack("<hh", data[: count * 4]))


def first_sound(frames):
    return next((i for i, (left, right) in enumerate(frames) if abs(left) > 64 or abs(right) > 64), None)


def wav_frames(path):
    import wave

    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise ValueError(f"{path}: not 16-bit stereo")
        return stereo_frames(w.readframes(w.getnframes()))


def switch(raw_path, cued_path, plain_path, frames_in, span):
    captured = stereo_frames(read_stretch(raw_path, 0, None))
    start = first_sound(captured)
    if start is None:
        print("switch: the captured audio is silent")
        return 1
    heard = captured[start : start + span]
    if len(heard) < span:
        print(f"switch: only {len(heard)} frames captured after the first sound, not {span}")
        return 1
    results = {}
    for name, path in (("cued", cued_path), ("plain", plain_path)):
        rendered = wav_frames(path)
        begin = first_sound(rendered)
        rendered = rendered[begin : begin + span]
        results[name] = next((i for i, (a, b) in enumerate(zip(heard, rendered)) if a != b), len(rendered))
    print(f"switch: first sound at frame {start} of the capture; it differs from the song as it was "
          f"{results['plain']} frames in (the pattern ends {frames_in} frames in), from the cued order "
          f"list {results['cued']} frames in (compared over {span})")
    return 0 if results["plain"] == frames_in and results["cued"] == span else 1


def jack_transport(prefix, wav_path, locate, lead_bpm):
    """The recording of a JACK transport probe (jack_transport_probe.cpp)
    against orvane-cli's render: every period the transport rolled holds the
    render from the transport's frame on; every period it stood still after
    the first second is silent; a period begins at `locate` while rolling.
    With lead_bpm above 0 each rolling period carries bar, beat and BPM as
    the song's rows give them (speed 3, rows of 3 * 882 frames at 44.1 kHz,
    a beat of 4 rows and a bar of 16)."""
    import array

    rendered = wav_frames(wav_path)
    data = array.array("f")
    with open(prefix + ".raw", "rb") as f:
        data.frombytes(f.read())
    periods = []
    with open(prefix + ".periods") as f:
        for line in f:
            at, rolling, frame, bbt, bar, beat, tick, bpm = line.split()
            periods.append((int(at), rolling == "1", int(frame), bbt == "1", int(bar), int(beat), int(tick),
                            float(bpm)))
    if len(periods) < 2:
        print("jack-transport: the probe recorded no periods")
        return 1
    period = periods[1][0] - periods[0][0]
    sample = lambda i: int(round(data[i] * 32768.0))
    rolled = matched = silent = stood = 0
    located = False
    faults = []
    for at, rolling, frame, bbt, bar, beat, tick, bpm in periods:
        if 2 * (at + period) > len(data):
            break
        if rolling:
            rolled += 1
            heard = [(sample(2 * (at + i)), sample(2 * (at + i) + 1)) for i in range(period)]
            want = rendered[frame : frame + period]
            if heard == want:
                matched += 1
            elif len(faults) < 5:
                first = next((i for i, (a, b) in enumerate(zip(heard, want)) if a != b), len(want))
                faults.append(f"period at transport frame {frame}: differs from the render from frame {first} on")
            # JACK stands still for the one period a locate takes.
            located = located or (rolled > 1 and frame == locate)
            if lead_bpm > 0:
                row = frame // (3 * 882)
                want_bar, want_beat = row // 16 + 1, row % 16 // 4 + 1
                if not bbt or abs(bpm - lead_bpm) > 0.01 or (bar, beat) != (want_bar, want_beat):
                    if len(faults) < 5:
                        faults.append(f"transport frame {frame}: bbt {bbt} bar {bar} beat {beat} tick {tick} "
                                      f"bpm {bpm}, not bar {want_bar} beat {want_beat} bpm {lead_bpm}")
                    matched -= 1
        elif at >= 44100:
            stood += 1
            if all(data[2 * at + i] == 0.0 for i in range(2 * period)):
                silent += 1
            elif len(faults) < 5:
                faults.append(f"stopped period at recording frame {at} is not silent")
    print(f"jack-transport: {rolled} periods of {period} frames rolled, {matched} of them the render from the "
          f"transport's frame{' with its bar, beat and BPM' if lead_bpm > 0 else ''}; {silent} of {stood} "
          f"stopped periods silent; locate to {locate} while rolling {'seen' if located else 'NOT seen'}")
    for fault in faults:
        print("jack-transport:   " + fault)
    ok = rolled > 0 and matched == rolled and silent == stood and stood > 0 and located
    return 0 if ok else 1


def main(argv):
    if len(argv) == 5 and argv[1] == "sink":
        sink(argv[2], argv[3], int(argv[4]))
        return 0
    if len(argv) in (3, 4, 5) and argv[1] == "audio":
        return audio(argv[2], int(argv[3]) if len(argv) >= 4 else 0, int(argv[4]) if len(argv) == 5 else None)
    if len(argv) == 5 and argv[1] == "silent":
        return silent(argv[2], int(argv[3]), int(argv[4]))
    if len(argv) == 3 and argv[1] == "drawn":
        return drawn(argv[2])
    if len(argv) == 4 and argv[1] == "screenshot":
        return screenshot(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "same":
        return same(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "changed":
        return changed(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "edited":
        return edited(argv[2], argv[3], int(argv[4]))
    if len(argv) == 3 and argv[1] == "wmclose":
        return wm_close(int(argv[2], 0))
    if len(argv) >= 8 and argv[1] == "squaresong":
        return square_song(argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6], 0), [int(a) for a in argv[7:]])
    if len(argv) >= 4 and argv[1] == "livesong":
        return live_song(argv[2], [int(a) for a in argv[3:]])
    if len(argv) == 7 and argv[1] == "switch":
        return switch(argv[2], argv[3], argv[4], int(argv[5]), int(argv[6]))
    if len(argv) == 6 and argv[1] == "jacktransport":
        return jack_transport(argv[2], argv[3], int(argv[4]), float(argv[5]))
    if len(argv) >= 5 and argv[1] == "notes":
        return notes(argv[2], argv[3], argv[4:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
