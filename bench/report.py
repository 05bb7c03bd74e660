#!/usr/bin/env python3
"""Runs every benchmark program of a build, a whole playing of DOUBLE.QVO (and one in each
scaling mode, in a window on a private X server), the movie tools' conversions to and from video
files beside the ffmpeg program's and the encoder's pictures beside animated GIFs
(bench/encode_quality.py), and prints one table in which each figure stands beside its floor or
its peer, all measured in the same run.

Called by tools/bench.sh, which builds what this needs. Benchmark figures are processor time
(the median of the repetitions, from Google Benchmark's JSON output); the player's figures come
from getrusage of the player process and the wall clock.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

from encode_quality import encode_quality, quality_rows, timed as run_timed

NANOS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


# --- Running the benchmark programs -----------------------------------------------------------


def run_benchmarks(binary, work, repetitions, min_time):
    """Runs one benchmark program; returns {name: {"ns": median processor ns per iteration,
    "counters": {...}}}, the counters being medians over the repetitions."""
    out = os.path.join(work, os.path.basename(binary) + ".json")
    command = [
        binary,
        f"--benchmark_out={out}",
        "--benchmark_out_format=json",
        f"--benchmark_repetitions={repetitions}",
        f"--benchmark_min_time={min_time}",
    ]
    print(f"bench: running {os.path.basename(binary)}", file=sys.stderr, flush=True)
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"bench: {binary} failed:\n{done.stderr}")
    with open(out) as f:
        data = json.load(f)
    runs = {}
    for run in data["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        if run.get("error_occurred"):
            sys.exit(f"bench: {run['name']}: {run.get('error_message')}")
        name = re.sub(r"/(iterations|repeats):\d+", "", run["run_name"])
        entry = runs.setdefault(name, {"ns": [], "counters": {}})
        entry["ns"].append(run["cpu_time"] * NANOS[run["time_unit"]])
        for key, value in run.items():
            if isinstance(value, (int, float)) and key not in (
                "family_index", "per_family_instance_index", "repetitions", "repetition_index",
                "threads", "iterations", "real_time", "cpu_time"):
                entry["counters"].setdefault(key, []).append(value)
    return {
        name: {
            "ns": statistics.median(entry["ns"]),
            "counters": {k: statistics.median(v) for k, v in entry["counters"].items()},
        }
        for name, entry in runs.items()
    }, data.get("context", {})


# --- The whole player -------------------------------------------------------------------------


PLAYER_DRIVERS = {"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "disk"}


def run_measured(command, cwd, env):
    """Runs a program to its end; returns its exit status, its resource usage (all its threads)
    and standard error, and the wall time it took."""
    start = time.monotonic_ns()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    stderr = process.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(process.pid, 0)
    wall = (time.monotonic_ns() - start) / 1e9
    return os.waitstatus_to_exitcode(status), usage, stderr, wall, start


def play_double(build, work, probe):
    """Plays DOUBLE.QVO in real time with SDL's offscreen video and disk audio. Returns the
    processor time, wall time, wake-ups, peak resident memory and time to the first picture."""
    demo = os.path.join(work, "demo")
    drive_c = os.path.join(work, "c")
    os.makedirs(drive_c, exist_ok=True)
    subprocess.run([os.path.join(build, "qvo"), "demo", demo], check=True,
                   stdout=subprocess.DEVNULL)
    # A configuration file, so that the run plays the movie rather than the speed test.
    with open(os.path.join(drive_c, "KIVRA3.INI"), "w") as f:
        f.write("S3\n")
    sound = os.path.join(work, "sound.raw")
    env = dict(os.environ, SDL_DISKAUDIOFILE=sound, QIVO_DRIVE_C=drive_c, LD_PRELOAD=probe,
               **PLAYER_DRIVERS)
    info = subprocess.run([os.path.join(build, "qvo"), "info", "--json",
                           os.path.join(demo, "DOUBLE.QVO")],
                          check=True, capture_output=True, text=True).stdout
    print("bench: playing DOUBLE.QVO (in real time)", file=sys.stderr, flush=True)
    status, usage, stderr, wall, start = run_measured(
        [os.path.join(build, "qivo"), "DOUBLE.QVO"], demo, env)
    if status != 0:
        sys.exit(f"bench: the player ended with status {status}:\n{stderr}")
    first = [int(line.split()[-1]) for line in stderr.splitlines()
             if line.startswith("qivo-probe first-picture")]
    movie = json.loads(info)
    frames = movie.get("frame_count") or movie.get("frames")
    rate = movie.get("frame_rate")
    seconds = frames * 100.0 / rate if frames and rate else None
    return {
        "cpu": usage.ru_utime + usage.ru_stime,
        "wall": wall,
        "wakeups": usage.ru_nvcsw,
        "rss_mb": usage.ru_maxrss / 1024.0,
        "first_ms": (first[0] - start) / 1e6 if first else None,
        "movie_seconds": seconds,
        "frame_rate": rate / 100.0 if rate else 15.0,
        "sound_seconds": os.path.getsize(sound) / 22050.0 if os.path.exists(sound) else 0.0,
    }


def play_peer(build, work, frame_rate):
    """ffplay (FFmpeg's SDL player) playing the same movie exported to .mkv, under the same SDL
    drivers: processor time, wall time and wake-ups, or what is missing for it."""
    ffplay = shutil.which("ffplay")
    if ffplay is None:
        return {"missing": "ffplay is not installed (make deps)"}
    qvo = os.path.join(build, "qvo")
    double = os.path.join(work, "demo", "DOUBLE.QVO")
    movie = os.path.join(work, "peer.mkv")
    # qvo export writes .mkv where it can; where it writes PNG frames and a WAV instead, FFmpeg
    # puts them in one, lossless as the export (FFV1 pictures, FLAC sound), shown at 4:3 as the
    # player shows them.
    subprocess.run([qvo, "export", double, movie], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if not os.path.isfile(movie):
        ffmpeg = shutil.which("ffmpeg")
        if ffmpeg is None:
            return {"missing": "ffmpeg is not installed (make deps)"}
        frames = movie if os.path.isdir(movie) else os.path.join(work, "peer-frames")
        if frames != movie:
            subprocess.run([qvo, "export", double, frames], check=True,
                           stdout=subprocess.DEVNULL)
        movie = os.path.join(work, "peer-ffv1.mkv")
        subprocess.run([ffmpeg, "-loglevel", "error", "-y", "-framerate", f"{frame_rate:g}",
                        "-i", os.path.join(frames, "frame_%05d.png"),
                        "-i", os.path.join(frames, "audio.wav"),
                        "-c:v", "ffv1", "-aspect", "4:3", "-c:a", "flac", movie], check=True)
    env = dict(os.environ, SDL_DISKAUDIOFILE=os.path.join(work, "peer-sound.raw"),
               **PLAYER_DRIVERS)
    print("bench: ffplay playing the same movie (in real time)", file=sys.stderr, flush=True)
    status, usage, stderr, wall, _ = run_measured(
        [ffplay, "-autoexit", "-nostats", "-loglevel", "error", movie], work, env)
    if status != 0:
        return {"missing": f"ffplay ended with status {status}: {stderr.strip()[:200]}"}
    return {"cpu": usage.ru_utime + usage.ru_stime, "wall": wall, "wakeups": usage.ru_nvcsw}


SCALE_MODES = ["nearest", "integer", "sharp", "crt"]
# The window the player opens on a 1920x1080 desktop: the picture three times, at 4:3.
SCALE_WINDOW = (960, 720)


def start_xvfb(width, height):
    """A private X server of one screen of this size; returns it and its display, or None and
    why it could not start."""
    if shutil.which("Xvfb") is None:
        return None, "Xvfb is not installed (make deps)"
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                               f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write)
    # The server writes its display number once it takes connections.
    with os.fdopen(read) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.kill()
        server.wait()
        return None, "Xvfb did not start"
    return server, f":{number}"


def play_scale_modes(build, work):
    """Plays DOUBLE.QVO once in each scaling mode, in a real window on a private X server with
    SDL's software renderer, so that the processor does the enlarging that a graphics card does
    elsewhere (where nobody sees the window the player always scales nearest). Returns
    {mode: {"cpu", "wall", "rss_mb"}}, or {"missing": why}."""
    width, height = SCALE_WINDOW
    server, display = start_xvfb(1920, 1080)
    if server is None:
        return {"missing": display}
    demo = os.path.join(work, "demo")
    # The window's own pixels in shared memory, as a desktop without GL has them, rather than a
    # GL context of their own that would count Mesa's drawing as the player's.
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_RENDER_DRIVER="software",
               SDL_FRAMEBUFFER_ACCELERATION="0", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(work, "scale-sound.raw"),
               QIVO_DRIVE_C=os.path.join(work, "c"), HOME=os.path.join(work, "home"),
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    modes = {}
    try:
        for mode in SCALE_MODES:
            print(f"bench: playing DOUBLE.QVO in the {mode} mode (in real time)",
                  file=sys.stderr, flush=True)
            status, usage, stderr, wall, _ = run_measured(
                [os.path.join(build, "qivo"), "--scale", mode, "--window",
                 f"{width}x{height}", "DOUBLE.QVO"], demo, env)
            if status != 0:
                sys.exit(f"bench: the player ended with status {status} in the {mode} mode:\n"
                         f"{stderr}")
            modes[mode] = {"cpu": usage.ru_utime + usage.ru_stime, "wall": wall,
                           "rss_mb": usage.ru_maxrss / 1024.0}
    finally:
        server.terminate()
        server.wait()
    return modes


# --- The tools and video files ---------------------------------------------------------------


def video_tools(build, work):
    """qvo export of DOUBLE.QVO to .mkv beside ffmpeg making the same FFV1 and FLAC from the
    movie's PNG export, and qvo encode of a 24 s 640x480 clip beside ffmpeg making a 256-colour
    GIF of it at the same rate and size. Each figure is output frames per second of processor
    time."""
    place = os.path.join(work, "video")
    os.makedirs(place, exist_ok=True)
    qvo = os.path.join(build, "qvo")
    ffmpeg = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
    subprocess.run([qvo, "demo", place], check=True, stdout=subprocess.DEVNULL)
    info = json.loads(subprocess.run([qvo, "info", "--json", "DOUBLE.QVO"], cwd=place,
                                     check=True, capture_output=True, text=True).stdout)
    frames = info["frame_count"]
    print("bench: exporting DOUBLE.QVO to .mkv", file=sys.stderr, flush=True)
    export = run_timed([qvo, "export", "DOUBLE.QVO", "double.mkv"], place)
    subprocess.run([qvo, "export", "DOUBLE.QVO", "png"], cwd=place, check=True,
                   stdout=subprocess.DEVNULL)
    peer_export = run_timed(ffmpeg + ["-framerate", "15", "-i", "png/frame_%05d.png", "-i",
                                      "png/audio.wav", "-c:v", "ffv1", "-level", "3",
                                      "-pix_fmt", "bgr0", "-c:a", "flac", "peer.mkv"], place)

    print("bench: encoding a 24 s 640x480 clip", file=sys.stderr, flush=True)
    subprocess.run(ffmpeg + ["-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30:duration=24",
                             "-f", "lavfi", "-i", "sine=frequency=440:duration=24", "-c:v",
                             "libx264", "-preset", "ultrafast", "-c:a", "aac", "clip.mp4"],
                   cwd=place, check=True)
    encode = run_timed([qvo, "encode", "clip.mp4", "-o", "CLIP.QVO"], place)
    encoded = json.loads(subprocess.run([qvo, "info", "--json", "CLIP.QVO"], cwd=place,
                                        check=True, capture_output=True,
                                        text=True).stdout)["frame_count"]
    peer_encode = run_timed(ffmpeg + [
        "-i", "clip.mp4", "-filter_complex",
        "[0:v]fps=15,scale=320:240:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
        "[b][p]paletteuse[v]", "-map", "[v]", "peer.gif", "-map", "0:a", "-ac", "1", "-ar",
        "22050", "-c:a", "pcm_u8", "peer.wav"], place)
    return {"export_fps": frames / export, "peer_export_fps": frames / peer_export,
            "encode_fps": encoded / encode, "peer_encode_fps": encoded / peer_encode,
            "export_frames": frames, "encode_frames": encoded}


def video_rows(table, tools):
    if tools is None:
        return
    table.section("Video files (frames per second of processor time)")
    table.row(f"qvo export DOUBLE.QVO to .mkv (FFV1 + FLAC, {tools['export_frames']} frames)",
              f"{tools['export_fps']:.0f} frames/s",
              f"ffmpeg: the PNG export to FFV1 + FLAC {tools['peer_export_fps']:.0f} frames/s",
              f"{tools['export_fps'] / tools['peer_export_fps']:.2f}x")
    table.row(f"qvo encode of a 24 s 640x480 clip at 15 frames/s ({tools['encode_frames']} frames)",
              f"{tools['encode_fps']:.0f} frames/s",
              f"ffmpeg: the clip to a 320x240 GIF of its own palettes "
              f"{tools['peer_encode_fps']:.0f} frames/s",
              f"{tools['encode_fps'] / tools['peer_encode_fps']:.2f}x")


# --- Formatting -------------------------------------------------------------------------------


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.0f} ns"


def fmt_bytes(n):
    if n >= 1e6:
        return f"{n / 1e6:.2f} MB"
    if n >= 1e3:
        return f"{n / 1e3:.1f} KB"
    return f"{n:.0f} B"


def fmt_rate(n, unit):
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if n >= scale:
            return f"{n / scale:.1f} {prefix}{unit}"
    return f"{n:.0f} {unit}"


def verdict(ok):
    return "ok" if ok else "MISSED"


class Table:
    def __init__(self):
        self.rows = []
        self.missed = []

    def section(self, title):
        self.rows.append((f"**{title}**", "", "", "", ""))

    def row(self, measure, figure, beside="", ratio="", budget="", ok=None):
        if ok is not None:
            budget = f"{budget}: {verdict(ok)}"
            if not ok:
                self.missed.append(measure)
        self.rows.append((measure, figure, beside, ratio, budget))

    def print(self):
        header = ("Measure", "Figure", "Beside it (floor or peer)", "Ratio", "Budget")
        widths = [max(len(r[i]) for r in self.rows + [header]) for i in range(5)]
        line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


# (benchmark kind, label, budget against memcpy to two places, QIVO to be no slower than LZ4)
KINDS = [
    ("key_full", "full key frame", None, False),
    ("key_half", "half-width key frame", None, False),
    ("copies", "whole-block copies", 3.0, False),
    ("mixed", "mixed block codes", 6.0, False),
    ("movie", "DOUBLE.QVO", None, False),
    ("varied", "varied content (bench/varied_scenes.h)", 2.5, True),
    ("varied_scroll", "varied: noisy scroll", None, False),
    ("varied_pan", "varied: pan over a photograph", None, False),
    ("varied_objects", "varied: many moving objects", None, False),
]

PEERS = [
    ("gif", "GIF"),
    ("lz4", "LZ4"),
    ("lz4_xor", "LZ4 of XOR"),
]


def decode_rows(table, results):
    per_frame = {name: r["ns"] / r["counters"].get("frames", 1) for name, r in results.items()}
    two = per_frame["decode/floor/memcpy_two"]
    one = per_frame["decode/floor/memcpy_one"]
    table.section("Decoding one 320x200 frame")
    table.row("memcpy of 64000 bytes to two places (floor)", fmt_time(two))
    table.row("memcpy of 64000 bytes to one place (floor)", fmt_time(one))
    for kind, label, budget, beat_lz4 in KINDS:
        base = f"decode/{kind}/"
        if base + "qivo_screen" not in per_frame:
            continue
        counters = results[base + "qivo_screen"]["counters"]
        screen = per_frame[base + "qivo_screen"]
        back = per_frame[base + "qivo_back"]
        size = fmt_bytes(counters["bytes"])
        what = label
        if counters.get("frames", 1) > 1:
            what += (f", {counters['frames']:.0f} frames ({counters.get('key_frames', 0):.0f}"
                     " key)")
            if "changed" in counters:
                what += f", {100 * counters['changed']:.0f} % of pixels changing"
            what += ", a frame's average"
        ratio = screen / two
        table.row(f"{what}: QIVO, back + screen ({size})", fmt_time(screen),
                  f"memcpy to two places {fmt_time(two)}", f"{ratio:.2f}x",
                  f"within {budget:g}x" if budget else "", ratio <= budget if budget else None)
        table.row(f"{label}: QIVO, back only", fmt_time(back),
                  f"memcpy to one place {fmt_time(one)}", f"{back / one:.2f}x")
        if base + "code_walk" in per_frame:
            walk = per_frame[base + "code_walk"]
            table.row(f"{label}: only finding where each block code ends", fmt_time(walk),
                      f"memcpy to two places {fmt_time(two)}", f"{walk / two:.2f}x")
        for peer, peer_label in PEERS:
            name = base + peer
            if name not in per_frame:
                continue
            bytes_ = fmt_bytes(results[name]["counters"]["bytes"])
            peer_ns = per_frame[name]
            budget_text, ok = "", None
            if peer == "gif":
                budget_text, ok = "QIVO faster", screen < peer_ns
            elif peer == "lz4" and beat_lz4:
                budget_text, ok = "QIVO no slower", screen <= peer_ns
            table.row(f"{label}: {peer_label} ({bytes_})", fmt_time(peer_ns),
                      f"QIVO back + screen {fmt_time(screen)}", f"{peer_ns / screen:.1f}x",
                      budget_text, ok)


def adpcm_rows(table, results):
    decode = results.get("adpcm/decode")
    if decode is None:
        return
    table.section("Sound")
    rate = decode["counters"]["items_per_second"]
    plain = results.get("adpcm/plain_copy")
    table.row("ADPCM decoding, 4000-sample blocks",
              f"{fmt_rate(rate, 'samples/s')}",
              f"22050 samples/s played (a block: {fmt_time(decode['ns'])})",
              f"{rate / 22050:,.0f}x", "at least 200 M samples/s", rate >= 200e6)
    if plain:
        table.row("plain sound block copied (floor)",
                  fmt_rate(plain["counters"]["items_per_second"], "samples/s"))


def read_ahead_rows(table, results):
    reader = results.get("BM_read_next_frame")
    floor = results.get("BM_read_file_blocks")
    if reader is None:
        return
    table.section("Reading ahead (DOUBLE.QVO in the page cache)")
    rate = reader["counters"]["bytes_per_second"]
    beside, ratio = "", ""
    if floor:
        floor_rate = floor["counters"]["bytes_per_second"]
        beside = (f"read() of {floor['counters']['block_size']:.0f}-byte blocks "
                  f"{fmt_rate(floor_rate, 'B/s')}")
        ratio = f"{rate / floor_rate:.2f}x"
    table.row("read_next_frame, every frame queued and released", fmt_rate(rate, "B/s"),
              beside, ratio)


def player_rows(table, player, peer):
    if player is None:
        return
    table.section("The player playing DOUBLE.QVO in real time (offscreen video, disk audio)")
    share = 100.0 * player["cpu"] / player["wall"]
    wakeups = player["wakeups"] / player["wall"]
    peer_share = peer_wakeups = None
    if peer and "missing" not in peer:
        peer_share = 100.0 * peer["cpu"] / peer["wall"]
        peer_wakeups = peer["wakeups"] / peer["wall"]
    table.row("processor time, share of one core", f"{share:.2f} %",
              f"ffplay {peer_share:.2f} %" if peer_share is not None else
              f"{player['cpu']:.2f} s in {player['wall']:.1f} s",
              f"{share / peer_share:.2f}x" if peer_share else "", "at most 1 %", share <= 1.0)
    table.row("wake-ups a second (voluntary context switches, all threads)", f"{wakeups:.0f}",
              f"ffplay {peer_wakeups:.0f}" if peer_wakeups is not None else "",
              f"{wakeups / peer_wakeups:.2f}x" if peer_wakeups else "", "at most 150",
              wakeups <= 150)
    if peer and "missing" in peer:
        table.row("ffplay playing the same movie", "not measured", peer["missing"])
    elif peer:
        table.row("ffplay playing the same movie exported to .mkv: wall time",
                  f"{peer['wall']:.1f} s", f"QIVO {player['wall']:.1f} s",
                  f"{peer['wall'] / player['wall']:.2f}x")
    table.row("peak resident memory", f"{player['rss_mb']:.1f} MB", "", "", "at most 40 MB",
              player["rss_mb"] <= 40.0)
    if player["first_ms"] is not None:
        table.row("time to the first picture", f"{player['first_ms']:.0f} ms",
                  "from starting the process")
    else:
        table.row("time to the first picture", "not seen", "", "", "shown", False)
    if player["movie_seconds"]:
        table.row("sound played (disk audio)", f"{player['sound_seconds']:.1f} s",
                  f"the movie's length {player['movie_seconds']:.1f} s",
                  f"{player['sound_seconds'] / player['movie_seconds']:.2f}x", "all of it",
                  player["sound_seconds"] >= 0.95 * player["movie_seconds"])


def scale_picture_rows(table, results):
    """One picture enlarged by the processor's own sharp and crt code, beside SDL's nearest
    stretch to the same size (what the nearest mode costs there) and beside a memcpy of it."""
    sizes = sorted({name.rsplit("/", 1)[1] for name in results if name.startswith("scale/")},
                   key=lambda size: int(size.split("x")[0]))
    if not sizes:
        return
    table.section("One picture enlarged by the processor (SDL's software renderer)")
    for size in sizes:
        nearest = results.get(f"scale/sdl_nearest/{size}")
        copy = results.get(f"scale/copy/{size}")
        for mode in ("sharp", "crt"):
            m = results.get(f"scale/{mode}/{size}")
            if m is None or nearest is None:
                continue
            table.row(f"{mode} to {size}", fmt_time(m["ns"]),
                      f"SDL nearest {fmt_time(nearest['ns'])}", f"{m['ns'] / nearest['ns']:.2f}x")
        if copy:
            table.row(f"memcpy of a {size} picture (floor)", fmt_time(copy["ns"]))


def scale_mode_rows(table, modes):
    if modes is None:
        return
    width, height = SCALE_WINDOW
    table.section(f"DOUBLE.QVO in each scaling mode, a {width}x{height} window on Xvfb "
                  "(SDL's software renderer)")
    if "missing" in modes:
        table.row("the scaling modes", "not measured", modes["missing"])
        return
    floor = modes["nearest"]
    floor_share = 100.0 * floor["cpu"] / floor["wall"]
    for mode in SCALE_MODES:
        m = modes[mode]
        share = 100.0 * m["cpu"] / m["wall"]
        name = f"{mode} (the default)" if mode == "sharp" else mode
        table.row(f"{name}: processor time, share of one core", f"{share:.2f} %",
                  f"nearest {floor_share:.2f} %" if mode != "nearest" else
                  f"{m['cpu']:.2f} s in {m['wall']:.1f} s",
                  f"{share / floor_share:.2f}x" if mode != "nearest" else "", "at most 3 %",
                  share <= 3.0)
        table.row(f"{name}: peak resident memory", f"{m['rss_mb']:.1f} MB", "", "",
                  "at most 40 MB", m["rss_mb"] <= 40.0)


def encode_rows(table, results):
    efforts = {}
    for name, r in results.items():
        m = re.fullmatch(r"encode/effort_(\d+)", name)
        if m:
            efforts[int(m.group(1))] = r["counters"]["frames_per_second"]
    whole = results.get("encode/double_movie")
    if not efforts and whole is None:
        return
    table.section("The encoder (DOUBLE.QVO's 320x200 pictures)")
    if whole:
        c = whole["counters"]
        fps = c["frames"] / (whole["ns"] / 1e9)
        table.row(f"encoding, default effort {c['effort']:.0f}, whole movie",
                  f"{fps:.0f} frames/s", "", "", "at least 50 frames/s", fps >= 50)
        for e, v in sorted(efforts.items()):
            table.row(f"encoding, effort {e}, first 60 frames", f"{v:.0f} frames/s")
        raw = c["raw_bytes"]
        table.row("pictures as QVO block codes and palettes",
                  f"{fmt_bytes(c['qvo_bytes'])} ({100 * c['qvo_bytes'] / raw:.1f} % of raw)",
                  f"animated GIF {fmt_bytes(c['gif_bytes'])}",
                  f"{c['qvo_bytes'] / c['gif_bytes']:.2f}x", "smaller than the GIF",
                  c["qvo_bytes"] < c["gif_bytes"])
        table.row("pictures as zlib level 9 of the raw frames", fmt_bytes(c["zlib_bytes"]),
                  f"QVO {fmt_bytes(c['qvo_bytes'])}", f"{c['zlib_bytes'] / c['qvo_bytes']:.2f}x",
                  "")
    else:
        for e, v in sorted(efforts.items()):
            table.row(f"encoding at effort {e}", f"{v:.0f} frames/s")


KNOWN = re.compile(r"decode/|adpcm/|encode/|scale/|BM_read_next_frame$|BM_read_file_blocks$")


def other_rows(table, results):
    others = sorted(name for name in results if not KNOWN.match(name))
    if others:
        table.section("Other benchmarks")
        for name in others:
            table.row(name, fmt_time(results[name]["ns"]))


# --- The machine ------------------------------------------------------------------------------


def machine_line():
    memory = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                memory = int(line.split()[1]) / 1024 / 1024
    model = platform.processor()
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    load = os.getloadavg()[0]
    return (f"{datetime.date.today().isoformat()}, {os.cpu_count()} processors ({model}), "
            f"{memory:.1f} GiB memory, load average {load:.1f} at the start; "
            f"{platform.system()} {platform.release()}")


NOTES = """\
Ratio is always Figure / Beside it. Benchmark figures are processor time, the median of
{repetitions} repetitions. "back + screen": the frame whose sound plays, written to the back
picture and to the screen; "back only": a frame behind the sound, decoded into the back picture
alone. The pictures are DOUBLE.QVO's own, and those of a movie of varied content made in the
benchmark from a fixed seed (bench/varied_scenes.h: a noisy scroll, a pan over a photograph,
many moving objects; encoded exactly at the highest effort); the peers decode the same pictures
into one buffer (no screen): an animated GIF read record by record with giflib (each frame the
rectangle that changed, a key frame whole with its colour table), LZ4 of each picture, and LZ4
of each picture's XOR with the one before (decompressed, then XORed onto the picture before).
The players' processor time and wake-ups are those of the whole process (getrusage of the
child: every thread's; wake-ups are voluntary context switches, as /usr/bin/time -f %w counts
them), beside ffplay playing the same movie exported (FFV1 and FLAC in .mkv) under the same SDL
drivers, one after the other. Time to the first picture: a probe preloaded into the player
(bench/first_picture_probe.c) notes the first picture with colour that reaches
SDL_UpdateTexture. The scaling modes are measured in a 960x720 window (the one the player
opens on a 1920x1080 desktop) on a private X server with SDL's software renderer, one mode after
the other, so that the processor does the enlarging a graphics card does on a desktop; nearest
stands beside the others as the floor. One picture enlarged by the processor: the player's own
sharp and crt code into a buffer of the window's size, beside SDL_SoftStretch (what nearest does
there) into a surface of that size (bench/scale.cpp). The encoder's pictures: 320x200 clips at 15 frames/s
without sound, made with FFmpeg's generated sources (and a photograph where mate-backgrounds is
installed), encoded at --rate single and double at the default effort; PSNR is FFmpeg's psnr
filter over the frames of qvo export against the clip's, beside a GIF of one palette over the
clip made from the frames' differences, undithered (bench/encode_quality.py)."""


def build_line(build):
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"([A-Za-z_]+):[A-Z]+=(.*)", line.rstrip("\n"))
            if m:
                cache[m.group(1)] = m.group(2)
    kind = cache.get("CMAKE_BUILD_TYPE", "?")
    flags = cache.get(f"CMAKE_CXX_FLAGS_{kind.upper()}", "")
    compiler = cache.get("CMAKE_CXX_COMPILER", "c++")
    try:
        version = subprocess.run([compiler, "--version"], capture_output=True,
                                 text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        version = compiler
    return f"{kind} ({flags.strip()}), {version}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--probe", required=True, help="the first-picture probe (.so)")
    parser.add_argument("--quick", action="store_true", help="short runs, for a smoke test")
    parser.add_argument("--no-player", action="store_true")
    parser.add_argument("benchmarks", nargs="+", help="benchmark programs in the build")
    args = parser.parse_args()

    machine = machine_line()
    repetitions, min_time = (1, 0.05) if args.quick else (5, 0.2)
    results = {}
    for name in args.benchmarks:
        binary = os.path.join(args.build, name)
        reps = min(repetitions, 3) if os.path.basename(binary) == "bench_encode" else repetitions
        found, _ = run_benchmarks(binary, args.work, reps, min_time)
        results.update(found)
    player = peer = modes = None
    if not args.no_player:
        player = play_double(args.build, args.work, args.probe)
        peer = play_peer(args.build, args.work, player["frame_rate"])
        modes = play_scale_modes(args.build, args.work)
    tools = video_tools(args.build, args.work)
    quality = encode_quality(args.build, args.work, 4 if args.quick else 20)

    table = Table()
    decode_rows(table, results)
    adpcm_rows(table, results)
    read_ahead_rows(table, results)
    player_rows(table, player, peer)
    scale_mode_rows(table, modes)
    scale_picture_rows(table, results)
    encode_rows(table, results)
    video_rows(table, tools)
    quality_rows(table, quality, fmt_bytes)
    other_rows(table, results)

    print()
    print(f"QIVO benchmarks, {machine}.")
    print(f"Build: {build_line(args.build)}.")
    print()
    table.print()
    print()
    print(NOTES.format(repetitions=repetitions))
    print()
    if table.missed:
        print("Budgets missed: " + "; ".join(table.missed))
    else:
        print("Every budget is met.")


if __name__ == "__main__":
    main()
