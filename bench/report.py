#!/usr/bin/python3
"""The table of bench/run: reads the results folder that bench/run fills (the
JSON of each benchmark program, the logs of the FTP download scripts with
curl's figures, notes.txt) and prints every figure beside its baseline.

    bench/report.py RESULTS-FOLDER

Ratios are library / baseline throughput: above 1 the library is faster. A
figure without its program's results is listed as missing; the notes of
bench/run follow the table.
"""
import json, os, re, statistics, sys

results = sys.argv[1]


def load(program):
    path = os.path.join(results, program + ".json")
    if not os.path.exists(path):
        return {}
    try:
        with open(path) as f:
            data = json.load(f)
    except ValueError:
        return {}
    runs = {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        # Medians when repeated, the single run otherwise.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        runs[b.get("run_name", b["name"])] = b
    return runs


def find(runs, pattern):
    for name, b in runs.items():
        if re.search(pattern, name):
            return b
    return None


rows = []
missing = []


def row(area, figure, lib, base, unit, scale, lib_key, base_key=None):
    value = lambda b, k: None if b is None or k not in b else float(b[k]) / scale
    lv = value(lib, lib_key)
    bv = value(base, base_key or lib_key) if base is not None else None
    if lv is None:
        missing.append("%s: %s" % (area, figure))
        return
    rows.append((area, figure, "%.1f %s" % (lv, unit),
                 "%.1f %s" % (bv, unit) if bv else "-",
                 "%.2f" % (lv / bv) if bv else "-"))


utf = load("utf_bench")
for direction, lib, iconv_wchar, iconv16 in [
        ("UTF-8 -> UTF-16", "BM_PelConvert_UTF8_to_UTF16$", "BM_iconv_UTF8_to_WCHAR_T$",
         "BM_iconv_UTF8_to_UTF16LE$"),
        ("UTF-16 -> UTF-8", "BM_PelConvert_UTF16_to_UTF8$", "BM_iconv_WCHAR_T_to_UTF8$",
         "BM_iconv_UTF16LE_to_UTF8$")]:
    for suffix, what in [("", "reused output"), ("_NewOutput", "new output")]:
        l = find(utf, lib.replace("$", suffix + "$"))
        row("UTF conversion", "%s, %s vs iconv WCHAR_T" % (direction, what), l,
            find(utf, iconv_wchar), "MB/s", 1e6, "bytes_per_second")
        row("UTF conversion", "%s, %s vs iconv UTF-16LE" % (direction, what), l,
            find(utf, iconv16), "MB/s", 1e6, "bytes_per_second")

units = load("units_bench")
for name in units:
    m = re.match(r"(Format|Parse)/(.*)", name)
    if m:
        row("Units", "%s %s (no baseline)" % (m.group(1).lower(), m.group(2)), units[name], None,
            "M lengths/s", 1e6, "items_per_second")

dxf = load("dxf_bench")
base = find(dxf, r"^FprintfBaseline")
row("DXF export", "DxfFileWriter total vs fprintf writer", find(dxf, r"^DxfWriter/total"), base,
    "MB/s", 1, "MB_per_s")
row("DXF export", "DxfFileWriter file write-out vs fprintf writer",
    find(dxf, r"^DxfWriter/flush"), base, "MB/s", 1, "MB_per_s")

row("DXF export", "DxfStreamWriter (11M points, same file) vs fprintf writer",
    find(dxf, r"^DxfStreamWriter"), base, "MB/s", 1, "MB_per_s")
row("DXF export", "DxfStreamWriter peak heap (no baseline)", find(dxf, r"^DxfStreamWriter"), None,
    "MB", 1, "mem_MB")

tool = load("dxf_tool_bench")
copy = find(tool, r"^DiscCopy/cache")
synced = find(tool, r"^DiscCopy/fsync")
ogr = find(tool, r"^Ogr2ogrCsv")
for variant in ("file", "stdin"):
    run = find(tool, r"^PeltoolDxf/%s" % variant)
    what = "peltool dxf, 10M points from %s" % ("a file" if variant == "file" else "standard input")
    row("peltool dxf", what + ": points vs ogr2ogr from CSV", run, ogr, "M points/s", 1e6,
        "points_per_s")
    row("peltool dxf", what + ": output vs a plain copy of it", run, copy, "MB/s", 1,
        "out_MB_per_s")
    row("peltool dxf", what + ": output vs a copy of it with fsync", run, synced, "MB/s", 1,
        "out_MB_per_s")
    row("peltool dxf", what + ": input read over the whole run (no baseline)", run, None, "MB/s",
        1, "in_MB_per_s")
    # Memory: lower is better, so the ratio is baseline / library.
    if run is not None and "peak_MB" in run:
        ogr_peak = float(ogr["peak_MB"]) if ogr is not None and "peak_MB" in ogr else None
        rows.append(("peltool dxf", what + ": peak memory vs ogr2ogr (ratio ogr2ogr / peltool)",
                     "%.1f MB" % float(run["peak_MB"]),
                     "%.1f MB" % ogr_peak if ogr_peak else "-",
                     "%.2f" % (ogr_peak / float(run["peak_MB"])) if ogr_peak else "-"))
row("peltool dxf", "first pass over the input file (no baseline)",
    find(tool, r"^DxfInput/survey"), None, "MB/s", 1, "in_MB_per_s")
row("peltool dxf", "input over both passes, output formatted to /dev/null (no baseline)",
    find(tool, r"^DxfInput/passes"), None, "MB/s", 1, "in_MB_per_s")

ftp = load("ftp_download_bench")
curl = {"passive": [], "active": []}
log = os.path.join(results, "ftp_download_bench.log")
if os.path.exists(log):
    for line in open(log):
        m = re.match(r"\s*curl (passive|active): ([0-9.]+) MB/s", line)
        if m:
            curl[m.group(1)].append(float(m.group(2)) * 1e6)
curl_runs = {mode: {"bytes_per_second": statistics.median(v)} if v else None
             for mode, v in curl.items()}
row("FTP download", "FtpGetFile (active) vs curl active",
    find(ftp, r"^BM_FtpGetFile"), curl_runs["active"], "MB/s", 1e6, "bytes_per_second")
row("FTP download", "client 64 KiB buffer, passive vs curl passive",
    find(ftp, r"^BM_ClientDownload/buffer:65536/passive:1"), curl_runs["passive"], "MB/s", 1e6,
    "bytes_per_second")
row("FTP download", "client 64 KiB buffer, active vs curl active",
    find(ftp, r"^BM_ClientDownload/buffer:65536/passive:0"), curl_runs["active"], "MB/s", 1e6,
    "bytes_per_second")

ftps = load("ftp_tls_download_bench")
curl_tls = []
log = os.path.join(results, "ftp_tls_download_bench.log")
if os.path.exists(log):
    for line in open(log):
        m = re.match(r"\s*curl --ssl-reqd passive: ([0-9.]+) MB/s", line)
        if m:
            curl_tls.append(float(m.group(1)) * 1e6)
row("FTP download", "TLS: client 64 KiB buffer, passive vs curl --ssl-reqd passive",
    find(ftps, r"^BM_TlsClientDownload/buffer:65536/passive:1"),
    {"bytes_per_second": statistics.median(curl_tls)} if curl_tls else None, "MB/s", 1e6,
    "bytes_per_second")

context = {}
for program in ("utf_bench", "units_bench", "dxf_bench", "ftp_download_bench"):
    path = os.path.join(results, program + ".json")
    if os.path.exists(path):
        try:
            context = json.load(open(path)).get("context", {})
            break
        except ValueError:
            pass
if context:
    print("Measured %s on %s, %s CPUs at %s MHz (library built in Release)." % (
        context.get("date", "?"), context.get("host_name", "?"), context.get("num_cpus", "?"),
        context.get("mhz_per_cpu", "?")))
    print()

header = ("Area", "Figure", "Library", "Baseline", "Ratio")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(5)]
fmt = "| " + " | ".join("%%-%ds" % w for w in widths) + " |"
print(fmt % header)
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(fmt % r)
for m in missing:
    print("missing: " + m)
notes = os.path.join(results, "notes.txt")
for line in open(notes):
    if line.strip():
        print("note: " + line.strip())
