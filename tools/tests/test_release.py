"""The release script's payload: the build's archive with this release's lyrics and version stamp,
never naming a file twice (the setup program refuses such an archive)."""

import os
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

TOOLS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TOOLS))

import release  # noqa: E402


class ReleasePayload(unittest.TestCase):
    def payload(self, base_entries):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        base = os.path.join(scratch.name, 'base.zip')
        with zipfile.ZipFile(base, 'w') as z:
            for name, data in base_entries.items():
                z.writestr(name, data)
        lyrics = os.path.join(scratch.name, 'lyrics')
        os.mkdir(lyrics)
        for name in ('1.json', 'index.json'):
            Path(lyrics, name).write_text('{}')
        out = os.path.join(scratch.name, 'out.zip')
        release.release_payload(base, out, lyrics, ['1.json', 'index.json'], '2.2.0')
        with zipfile.ZipFile(out) as z:
            return {i.filename: z.read(i) for i in z.infolist()}, [i.filename for i in z.infolist()]

    def test_adds_lyrics_and_stamp_to_the_build_payload(self):
        files, names = self.payload({'sonveyplayer': b'ELF', '_internal/ui/index.html': b'<!doctype html>'})
        self.assertEqual(names[:2], ['sonveyplayer', '_internal/ui/index.html'])
        self.assertEqual(files['_internal/version.txt'], b'2.2.0\n')
        self.assertEqual(files['_internal/assets/lyrics/index.json'], b'{}')

    def test_replaces_lyrics_and_stamp_the_build_already_carries(self):
        files, names = self.payload({'sonveyplayer': b'ELF', '_internal/assets/lyrics/9.json': b'old',
                                     '_internal/version.txt': b'2.1.1\n', '_internal/assets/icon.png': b'png'})
        self.assertEqual(len(names), len(set(names)))
        self.assertNotIn('_internal/assets/lyrics/9.json', files)
        self.assertEqual(files['_internal/version.txt'], b'2.2.0\n')
        self.assertEqual(files['_internal/assets/icon.png'], b'png')
        self.assertEqual(names[0], 'sonveyplayer')


if __name__ == '__main__':
    unittest.main()
