"""A product folder that passes the checks, written from the demo's with a maker's own values:
the fixture the product tests change one field of."""
import json
import shutil
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "products" / "demo"


def png(path, width, height, rgb):
    """Writes a one-colour PNG picture."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    row = b"\x00" + bytes(rgb) * width
    data = zlib.compress(row * height, 9)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) +
                           chunk(b"IEND", b""))


def write_json(path, document):
    Path(path).write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


def read_json(path):
    return json.loads(Path(path).read_text(encoding="utf-8"))


def make_product(folder, host="https://acme.test"):
    """Acme Notes, with every value its own; addresses under `host`."""
    folder = Path(folder)
    shutil.copytree(DEMO, folder)
    shutil.rmtree(folder / "art")
    trace = {phase: f"{host}/track/{phase}" for phase in ("download", "install", "success", "error")}
    write_json(folder / "appInfo.json", {
        "app": "notes", "brand": "acme", "business": "office", "name": "Acme Notes",
        "appId": "com.acme.notes", "email": "help@acme.test",
        "extraInfo": {"channel": "site"},
        "mac": {"feedURL": f"{host}/notes/latest-mac.yml", "trace": trace},
    })
    resource = read_json(folder / "appResource.json")
    resource["theme"] = "orange"
    resource["locale"] = {"en": {s["name"]: f"Acme Notes slide {i}" for i, s in enumerate(resource["carousel"])}}
    write_json(folder / "appResource.json", resource)
    write_json(folder / "build.json", {"configHost": "config.acme.test", "reportHost": "report.acme.test",
                                       "reportEmail": "installer@acme.test"})
    png(folder / "icon.png", 1024, 1024, (253, 130, 0))
    for i, slide in enumerate(resource["carousel"]):
        png(folder / "slides" / slide["image"], 1172, 500, (40 + 30 * i, 30, 20))
    return folder
