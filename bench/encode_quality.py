"""How near qvo encode's pictures come to their frames at a single-speed and a double-speed drive's
rate, beside an animated GIF that FFmpeg makes of the same frames, and how fast it encodes.

The clips are made here with FFmpeg's generated sources (and a photograph of the Debian package
mate-backgrounds where it is installed): 320x200 pictures at 15 frames a second, without sound.
Each is encoded at --rate single and --rate double at the default effort and played back through
qvo export; PSNR is FFmpeg's psnr filter over those frames against the clip's, in RGB. The GIF
takes one palette over the whole clip from the frames' differences and no dithering, and is read
back frame for frame.
"""

import concurrent.futures
import math
import os
import re
import subprocess
import sys

FFMPEG = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
PHOTOGRAPH = "/usr/share/backgrounds/mate/nature/LadyBird.jpg"
SIZE = "320x200"
RATE = 15

# A camera that zooms in by half and pans across a still picture and back, over `frames`.
ZOOM_AND_PAN = ("zoompan=z='1+0.5*on/{frames}':x='(iw-iw/zoom)*on/{frames}':"
                "y='(ih-ih/zoom)*(0.5+0.5*sin(on/40))':d={frames}:s=" + SIZE + f":fps={RATE}")
# A detailed corner of the Mandelbrot set, as the still picture of a zoom and pan.
GENERATED_PICTURE = ("mandelbrot=size=1280x800:start_x=-0.7436438870:start_y=0.1318259042:"
                     "start_scale=0.02")


def clips():
    """(name, FFmpeg input arguments, filter or None, whether it zooms over a still picture)."""
    generated = f"size={SIZE}:rate={RATE}"
    found = [
        ("mandelbrot", ["-f", "lavfi", "-i", f"mandelbrot={generated}"], None),
        ("testsrc2", ["-f", "lavfi", "-i", f"testsrc2={generated}"], None),
        ("life", ["-f", "lavfi", "-i", f"life={generated}:seed=1:mold=10:ratio=0.1:"
                  "life_color=#00ff00:death_color=#c83232"], None),
        ("cellauto", ["-f", "lavfi", "-i", f"cellauto={generated}:rule=110:seed=1"], None),
        ("zoom and pan, generated picture",
         ["-f", "lavfi", "-i", GENERATED_PICTURE, "-frames:v", "1"], ZOOM_AND_PAN),
    ]
    if os.path.isfile(PHOTOGRAPH):
        found.append(("zoom and pan, photograph", ["-i", PHOTOGRAPH], ZOOM_AND_PAN))
    return found


def make_clip(place, source, zoom, frames):
    """The clip's frames as place/src/s_%05d.png."""
    os.makedirs(os.path.join(place, "src"), exist_ok=True)
    if zoom is None:
        subprocess.run(FFMPEG + source + ["-frames:v", str(frames), "-pix_fmt", "rgb24",
                                          "src/s_%05d.png"], cwd=place, check=True)
        return
    # The still picture at 1280x800, then the camera over it.
    subprocess.run(FFMPEG + source + ["-frames:v", "1", "-vf", "scale=1280:800", "still.png"],
                   cwd=place, check=True)
    subprocess.run(FFMPEG + ["-i", "still.png", "-vf", zoom.format(frames=frames),
                             "-frames:v", str(frames), "-pix_fmt", "rgb24", "src/s_%05d.png"],
                   cwd=place, check=True)


def psnr(place, pictures):
    """FFmpeg's mean PSNR of the pictures (a pattern under place) against the clip's frames."""
    done = subprocess.run(
        ["ffmpeg", "-nostdin", "-framerate", str(RATE), "-i", "src/s_%05d.png", "-framerate",
         str(RATE), "-i", pictures, "-lavfi", "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr",
         "-f", "null", "-"], cwd=place, check=True, capture_output=True, text=True)
    found = re.findall(r"average:(inf|[0-9.]+)", done.stderr)
    if not found:
        sys.exit(f"bench: no PSNR from ffmpeg:\n{done.stderr[-2000:]}")
    return float(found[-1])


def timed(command, cwd):
    """Runs a program to its end; its processor time (its own and its threads') in seconds."""
    child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stderr = child.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: {' '.join(command)} failed:\n{stderr}")
    return usage.ru_utime + usage.ru_stime


def measure_clip(qvo, place, frames):
    result = {"frames": frames}
    for rate in ("single", "double"):
        movie = f"{rate}.qvo"
        seconds = timed([qvo, "encode", "src", "--rate", rate, "-o", movie], place)
        subprocess.run([qvo, "export", movie, rate], cwd=place, check=True,
                       stdout=subprocess.DEVNULL)
        result[rate] = {"psnr": psnr(place, f"{rate}/frame_%05d.png"),
                        "bytes": os.path.getsize(os.path.join(place, movie)),
                        "cpu": seconds}
    subprocess.run(FFMPEG + [
        "-framerate", str(RATE), "-i", "src/s_%05d.png", "-vf",
        "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=none:"
        "diff_mode=rectangle", "clip.gif"], cwd=place, check=True)
    os.makedirs(os.path.join(place, "gif"), exist_ok=True)
    subprocess.run(FFMPEG + ["-i", "clip.gif", "-fps_mode", "passthrough", "gif/g_%05d.png"],
                   cwd=place, check=True)
    result["gif"] = {"psnr": psnr(place, "gif/g_%05d.png"),
                     "bytes": os.path.getsize(os.path.join(place, "clip.gif"))}
    return result


def encode_quality(build, work, seconds, only=None):
    """{clip name: {"frames", "single", "double", "gif"}} for clips of `seconds` each (those whose
    name contains `only`, if given), two at a time (processor time is each program's own, so the
    encoding speed does not depend on it)."""
    qvo = os.path.join(build, "qvo")
    frames = int(seconds * RATE)

    def one(number, name, source, zoom):
        print(f"bench: {name} ({seconds:g} s) at single and double speed, and as a GIF",
              file=sys.stderr, flush=True)
        place = os.path.join(work, f"quality{number}")
        os.makedirs(place, exist_ok=True)
        make_clip(place, source, zoom, frames)
        return name, measure_clip(qvo, place, frames)

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        done = [pool.submit(one, number, *clip) for number, clip in enumerate(clips())
                if only is None or only in clip[0]]
        return dict(future.result() for future in done)


def fmt_psnr(value):
    return "exact" if math.isinf(value) else f"{value:.2f} dB"


def fmt_gain(ours, theirs):
    if math.isinf(ours) and math.isinf(theirs):
        return "both exact"
    if math.isinf(theirs):
        return "GIF exact"
    return "exact" if math.isinf(ours) else f"{ours - theirs:+.2f} dB"


def quality_rows(table, results, fmt_bytes):
    if not results:
        return
    seconds = next(iter(results.values()))["frames"] / RATE
    table.section(f"The encoder's pictures beside an animated GIF ({seconds:.0f} s clips, PSNR)")
    frames = cpu = 0
    for name, r in results.items():
        gif = r["gif"]
        beside = f"GIF {fmt_psnr(gif['psnr'])}, {fmt_bytes(gif['bytes'])}"
        photograph = "photograph" in name
        single, double = r["single"]["psnr"], r["double"]["psnr"]
        for rate, budget, ok in (
                ("single", "within 2 dB of the GIF" if photograph else "at least the GIF's",
                 single >= gif["psnr"] - (2 if photograph else 0)),
                ("double", "above the GIF" if photograph else "at least 40 dB",
                 double > gif["psnr"] or math.isinf(double) if photograph else double >= 40)):
            m = r[rate]
            table.row(f"{name}, --rate {rate}", f"{fmt_psnr(m['psnr'])}, {fmt_bytes(m['bytes'])}",
                      beside, f"{fmt_gain(m['psnr'], gif['psnr'])}, "
                      f"{m['bytes'] / gif['bytes']:.2f}x the size", budget, ok)
            frames += r["frames"]
            cpu += m["cpu"]
    fps = frames / cpu
    table.row("encoding these clips at the default effort (frames per second of processor time)",
              f"{fps:.0f} frames/s", "", "", "at least 50 frames/s", fps >= 50)


def main():
    import argparse
    from report import Table, fmt_bytes

    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build/default", help="where qvo is")
    parser.add_argument("--work", default="/tmp/encode_quality", help="a place for the clips")
    parser.add_argument("--seconds", type=float, default=20, help="the length of each clip")
    parser.add_argument("--only", help="only the clips whose name contains this")
    args = parser.parse_args()
    table = Table()
    found = encode_quality(os.path.abspath(args.build), args.work, args.seconds, args.only)
    quality_rows(table, found, fmt_bytes)
    table.print()


if __name__ == "__main__":
    main()
