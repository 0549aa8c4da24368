"""The Debian package as a user's system sees it: its control fields, its desktop entry and its
icons, read from the package file itself (VARNI_DEB) unpacked into a scratch root."""
import configparser
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import package_info
import png_to_rgba

IDENTIFIER = "io.varni.desktop.zozuru"


def control_fields(deb):
    text = subprocess.run(["dpkg-deb", "-f", deb], check=True, capture_output=True, text=True,
                          timeout=30).stdout
    fields, last = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and last:
            fields[last] += "\n" + line[1:]
        else:
            last, _, value = line.partition(":")
            fields[last] = value.strip()
    return fields


def relation_names(value):
    return {alt.split("(")[0].strip() for part in value.split(",") for alt in part.split("|")}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = os.environ["VARNI_DEB"]
        cls._scratch = tempfile.TemporaryDirectory()
        cls.root = Path(cls._scratch.name)
        subprocess.run(["dpkg", "-x", cls.deb, str(cls.root)], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls._scratch.cleanup()

    def desktop_entry(self):
        path = self.root / "usr/share/applications" / f"{IDENTIFIER}.desktop"
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str  # keys are case-sensitive
        parser.read(path, encoding="utf-8")
        return path, parser["Desktop Entry"]

    def test_control_fields_come_from_the_package_information_and_the_binaries(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        fields = control_fields(self.deb)
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("varni-zozuru", "1.0.0", arch))
        self.assertEqual(fields["Maintainer"].split(" <")[0], "Varni")
        self.assertEqual(fields["Description"].split("\n")[0], "Varni desktop standalone \u2014 estate")
        # Worked out from what the program and its extension link against.
        self.assertLessEqual({"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsecret-1-0", "libcurl4"},
                             relation_names(fields["Depends"]), fields["Depends"])
        self.assertIn("speech-dispatcher", relation_names(fields["Recommends"]))
        self.assertNotIn("speech-dispatcher", relation_names(fields["Depends"]))
        # The package information gives none of these, so the package claims none.
        for invented in ("Homepage", "Section", "License", "Vendor"):
            self.assertNotIn(invented, fields)

    def test_the_desktop_entry_validates_and_starts_the_command_on_path(self):
        path, entry = self.desktop_entry()
        checked = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True,
                                 timeout=30)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn("error", checked.stdout + checked.stderr)
        self.assertEqual((entry["Type"], entry["Name"], entry["Name[fa]"], entry["Icon"]),
                         ("Application", "Varni-estate", "سولوان املاک", IDENTIFIER))
        self.assertEqual(entry["StartupWMClass"], IDENTIFIER)
        command, *args = entry["Exec"].split()
        self.assertEqual(args, ["%u"], "the start address is the one optional argument")
        program = self.root / "usr/bin" / command
        self.assertTrue(program.is_symlink(), program)
        target = program.resolve()
        self.assertEqual(target, (self.root / "usr/lib/varni-zozuru/varni-shell").resolve())
        self.assertTrue(os.access(target, os.X_OK))
        self.assertTrue((target.parent / "webext/libvarni_webext.so").is_file(), "the extension lies beside it")

    def test_the_icons_decode_to_the_sizes_of_their_theme_folders(self):
        theme = self.root / "usr/share/icons/hicolor"
        found = {}
        for icon in sorted(theme.glob("*/apps/*")):
            self.assertEqual(icon.name, f"{IDENTIFIER}.png", icon)
            folder = icon.parent.parent.name
            size, _, scale = folder.partition("@")
            side = int(size.split("x")[0]) * int(scale or 1)
            width, height, rgba = png_to_rgba.decode(icon.read_bytes())
            self.assertEqual((width, height, len(rgba)), (side, side, side * side * 4), icon)
            found[folder] = icon
        # The configuration's four PNGs; its Windows icon has no place in the theme.
        self.assertEqual(sorted(found), ["128x128", "128x128@2", "32x32", "512x512"])


class DebianNames(unittest.TestCase):
    def test_package_information_in_debian_spelling(self):
        base = {"product_name": "P", "identifier": "i", "authors": "A", "description": "d"}
        cases = [
            (("varni_zozuru", "1.0.0"), ("varni-zozuru", "1.0.0")),
            (("Varni_Zozuru2", "2.1.0+build.7"), ("varni-zozuru2", "2.1.0+build.7")),
            (("varni_zozuru", "1.0.0-rc.1"), ("varni-zozuru", "1.0.0~rc.1")),
        ]
        for (name, version), expected in cases:
            got = package_info.debian(dict(base, package_name=name, version_text=version))
            self.assertEqual(got, expected, (name, version))
        for name, version in (("_x", "1.0.0"), ("v", "1.0.0"), ("varni zozuru", "1.0.0"), ("varni", "v1")):
            with self.assertRaises(ValueError, msg=(name, version)):
                package_info.debian(dict(base, package_name=name, version_text=version))

    def test_constants_are_read_with_their_escapes(self):
        source = "\n".join(
            f'inline constexpr std::string_view {k} = "{v}";' for k, v in [
                ("product_name", 'Say \\"hi\\"'), ("version_text", "1.0.0"), ("identifier", "a.b"),
                ("authors", "A\\\\B"), ("description", "x \\u2014 y"), ("package_name", "p_q")])
        info = package_info.read(source)
        self.assertEqual((info["product_name"], info["authors"], info["description"]),
                         ('Say "hi"', "A\\B", "x \u2014 y"))
        with self.assertRaisesRegex(ValueError, "package_name"):
            package_info.read(source.replace("package_name", "other"))
        with self.assertRaisesRegex(ValueError, "escape"):
            package_info.read(source.replace("1.0.0", "1\\n0"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
