"""scripts/check-product: one case per refusal, each naming its file and field, and what passes;
scripts/new-product: a scaffold the check refuses until every marked value is replaced."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
from product_fixture import DEMO, ROOT, make_product, png, read_json, write_json  # noqa: E402

CHECK = ROOT / "scripts" / "check-product"


def change_json(file, change):
    def apply(folder):
        document = read_json(folder / file)
        change(document)
        write_json(folder / file, document)
    return apply


def info(change):
    return change_json("appInfo.json", change)


def resource(change):
    return change_json("appResource.json", change)


def settings(change):
    return change_json("build.json", change)


def set_key(*path_and_value):
    *path, key, value = path_and_value

    def change(document):
        for step in path:
            document = document[step]
        if value is DELETE:
            del document[key]
        else:
            document[key] = value
    return change


DELETE = object()


def write_file(name, data):
    return lambda folder: (folder / name).write_bytes(data)


def remove(name):
    return lambda folder: (folder / name).unlink()


def picture(name, width, height):
    return lambda folder: png(folder / name, width, height, (1, 2, 3))


def demo_copy(name):
    return lambda folder: (folder / name).write_bytes((DEMO / name).read_bytes())


# (case, change, file, field)
REFUSALS = [
    ("name missing", info(set_key("name", DELETE)), "appInfo.json", "name"),
    ("appId not text", info(set_key("appId", 7)), "appInfo.json", "appId"),
    ("brand blank", info(set_key("brand", "  ")), "appInfo.json", "brand"),
    ("email missing", info(set_key("email", DELETE)), "appInfo.json", "email"),
    ("email not an address", info(set_key("email", "help")), "appInfo.json", "email"),
    ("name with a slash", info(set_key("name", "Acme/Notes")), "appInfo.json", "name"),
    ("name with a leading dot", info(set_key("name", ".Acme")), "appInfo.json", "name"),
    ("appId with a space", info(set_key("appId", "com.acme notes")), "appInfo.json", "appId"),
    ("appId of one label", info(set_key("appId", "acmenotes")), "appInfo.json", "appId"),
    ("app code with a slash", info(set_key("app", "notes/x")), "appInfo.json", "app"),
    ("business code ..", info(set_key("business", "..")), "appInfo.json", "business"),
    ("feed over plain http", info(set_key("mac", "feedURL", "http://acme.test/latest-mac.yml")),
     "appInfo.json", "mac.feedURL"),
    ("feed relative", info(set_key("mac", "feedURL", "notes/latest-mac.yml")), "appInfo.json", "mac.feedURL"),
    ("feed not text", info(set_key("mac", "feedURL", ["https://acme.test/"])), "appInfo.json", "mac.feedURL"),
    ("top-level feed over http wins", info(set_key("feedURL", "http://acme.test/f.yml")),
     "appInfo.json", "feedURL"),
    ("tracking over plain http", info(set_key("mac", "trace", "success", "http://acme.test/t")),
     "appInfo.json", "mac.trace.success"),
    ("tracking phase missing", info(set_key("mac", "trace", "error", DELETE)), "appInfo.json", "mac.trace.error"),
    ("tracking not an object", info(set_key("mac", "trace", "https://acme.test/t")), "appInfo.json", "mac.trace"),
    ("configuration host missing", settings(set_key("configHost", DELETE)), "build.json", "configHost"),
    ("report host with a path", settings(set_key("reportHost", "acme.test/report")), "build.json", "reportHost"),
    ("report e-mail not an address", settings(set_key("reportEmail", "x@")), "build.json", "reportEmail"),
    ("theme outside the four", resource(set_key("theme", "red")), "appResource.json", "theme"),
    ("window width not a number", resource(set_key("window", "width", "588")), "appResource.json", "window.width"),
    ("no slides", resource(set_key("carousel", [])), "appResource.json", "carousel"),
    ("slide picture missing", remove("slides/slide02.png"), "appResource.json", "carousel[2].image"),
    ("slide picture outside slides/", resource(set_key("carousel", 0, "image", "../icon.png")),
     "appResource.json", "carousel[0].image"),
    ("slide font size missing", resource(set_key("carousel", 1, "fontSize", DELETE)),
     "appResource.json", "carousel[1].fontSize"),
    ("slide text position missing", resource(set_key("carousel", 3, "pos", "left", DELETE)),
     "appResource.json", "carousel[3].pos.left"),
    ("slide without an English text", resource(set_key("locale", "en", "slideItem01", DELETE)),
     "appResource.json", "locale.en.slideItem01"),
    ("English text not text", resource(set_key("locale", "en", "slideItem02", 3)),
     "appResource.json", "locale.en.slideItem02"),
    ("texts not an object", resource(set_key("locale", "de", ["x"])), "appResource.json", "locale.de"),
    ("icon missing", remove("icon.png"), "icon.png", "(file)"),
    ("icon not a PNG", write_file("icon.png", b"<svg/>"), "icon.png", "(file)"),
    ("icon not square", picture("icon.png", 1024, 1000), "icon.png", "(file)"),
    ("icon too small", picture("icon.png", 512, 512), "icon.png", "(file)"),
    ("look document not JSON", write_file("appResource.json", b"{ theme: cyan }"), "appResource.json", "(file)"),
    ("build settings missing", remove("build.json"), "build.json", "(file)"),
    ("scaffold placeholder left", info(set_key("email", "<replace: support e-mail>")), "appInfo.json", "email"),
    ("demo feed host left", info(set_key("mac", "feedURL", "https://updates.example.com/notes/latest-mac.yml")),
     "appInfo.json", "mac.feedURL"),
    ("demo tracking host left", info(set_key("mac", "trace", "install", "https://www.example.com/t/install")),
     "appInfo.json", "mac.trace.install"),
    ("demo reserved host left", settings(set_key("configHost", "config.example.invalid")), "build.json", "configHost"),
    ("demo e-mail left", info(set_key("email", "support@example.com")), "appInfo.json", "email"),
    ("demo code left", info(set_key("app", "demo")), "appInfo.json", "app"),
    ("demo name left", info(set_key("name", "Tessel Demo")), "appInfo.json", "name"),
    ("demo identifier left", info(set_key("appId", "com.tessel.demo")), "appInfo.json", "appId"),
    ("demo slide text left", resource(set_key("locale", "en", "slideItem00", "All your tools, ready in one place")),
     "appResource.json", "locale.en.slideItem00"),
    ("demo icon left", demo_copy("icon.png"), "icon.png", "(file)"),
    ("demo slide picture left", demo_copy("slides/slide01.png"), "slides/slide01.png", "(file)"),
]


def run_check(folder, *options):
    return subprocess.run([sys.executable, str(CHECK), str(folder), *options], capture_output=True, text=True)


class CheckProduct(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture_dir = tempfile.TemporaryDirectory()
        cls.fixture = make_product(Path(cls.fixture_dir.name) / "acme")

    @classmethod
    def tearDownClass(cls):
        cls.fixture_dir.cleanup()

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.product = self.copy("acme")

    def copy(self, name):
        return Path(shutil.copytree(self.fixture, Path(self.work.name) / name))

    def test_refusals_name_file_and_field(self):
        for case, change, file, field in REFUSALS:
            with self.subTest(case):
                product = self.copy(case.replace(" ", "-"))
                change(product)
                result = run_check(product)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{product / file}: {field}: ", result.stderr)
                self.assertIn("nothing was built", result.stderr)

    def test_a_maker_product_and_the_demo_pass(self):
        for folder in (self.product, DEMO):
            with self.subTest(str(folder)):
                result = run_check(folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(": appInfo.json", result.stderr)

    def test_plain_http_only_when_allowed(self):
        info(set_key("mac", "feedURL", "http://127.0.0.1:8080/latest-mac.yml"))(self.product)
        info(set_key("mac", "trace", "download", "http://127.0.0.1:8080/t"))(self.product)
        self.assertEqual(run_check(self.product).returncode, 1)
        result = run_check(self.product, "--allow-http")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_missing_language_falls_back_with_a_warning(self):
        resource(set_key("locale", "de", {"slideItem00": "Notizen"}))(self.product)
        result = run_check(self.product)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"warning: .*appResource.json: locale: no slide texts for ar, .*English")
        self.assertRegex(result.stderr, r"warning: .*appResource.json: locale.de: no text for slideItem01, ")

    def test_an_empty_feed_address_is_a_warning(self):
        info(set_key("mac", "feedURL", ""))(self.product)
        result = run_check(self.product)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("appInfo.json: mac.feedURL: empty", result.stderr)

    def test_the_scaffold_is_refused_until_every_marked_value_is_replaced(self):
        folder = Path(self.work.name) / "scaffolded"
        made = subprocess.run([sys.executable, str(ROOT / "scripts" / "new-product"), str(folder),
                               "--name", "Acme Notes", "--app-id", "com.acme.notes"], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        document = read_json(folder / "appInfo.json")
        self.assertEqual((document["name"], document["appId"]), ("Acme Notes", "com.acme.notes"))
        result = run_check(folder)
        self.assertEqual(result.returncode, 1)
        for file, field in [("appInfo.json", "app"), ("appInfo.json", "mac.feedURL"),
                            ("appInfo.json", "mac.trace.error"), ("appResource.json", "theme"),
                            ("appResource.json", "locale.en.slideItem03"), ("build.json", "reportHost")]:
            self.assertIn(f"{folder / file}: {field}: still the scaffold's placeholder", result.stderr)
        for picture in ("icon.png", "slides/slide00.png"):
            self.assertIn(f"{folder / picture}: (file): still the demo's picture", result.stderr)
        for file in ("appInfo.json", "appResource.json", "build.json", "icon.png"):
            shutil.copyfile(self.product / file, folder / file)
        shutil.rmtree(folder / "slides")
        shutil.copytree(self.product / "slides", folder / "slides")
        result = run_check(folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(subprocess.run([sys.executable, str(ROOT / "scripts" / "new-product"), str(folder),
                                         "--name", "X", "--app-id", "com.x.y"], capture_output=True).returncode, 1)

    def test_usage(self):
        result = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
