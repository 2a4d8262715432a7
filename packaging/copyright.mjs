// Writes the package's copyright file: copyright.in, then one paragraph per
// npm package that the UI bundle may contain (the runtime dependencies of
// frontend/package.json and theirs, from the lock file), then the text of
// every licence named.
//   node copyright.mjs FRONTEND_DIR COPYRIGHT_IN OUT
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [frontend, header, out] = process.argv.slice(2);
const pkg = JSON.parse(readFileSync(join(frontend, 'package.json'), 'utf8'));
const lock = JSON.parse(readFileSync(join(frontend, 'package-lock.json'), 'utf8'));

// The lock file's entry that `name` resolves to from the package at `from`
// (node_modules lookup: nearest folder first).
function resolve(from, name) {
  let dir = from;
  for (;;) {
    const key = (dir ? dir + '/' : '') + 'node_modules/' + name;
    if (lock.packages[key]) return key;
    if (!dir) return null;
    const at = dir.lastIndexOf('/node_modules/');
    dir = at < 0 ? '' : dir.slice(0, at);
  }
}

const seen = new Map();
const queue = Object.keys(pkg.dependencies || {}).map((n) => resolve('', n));
while (queue.length) {
  const key = queue.shift();
  if (!key || seen.has(key)) continue;
  const entry = lock.packages[key];
  seen.set(key, entry);
  for (const dep of Object.keys(entry.dependencies || {})) queue.push(resolve(key, dep));
}

// The first copyright line of the package's NOTICE file (where an Apache
// licensed package names its holder; its licence text only quotes the word)
// or else of its licence file, if any.
function holder(key, name) {
  const dir = join(frontend, key);
  if (existsSync(dir)) {
    const files = readdirSync(dir);
    const ordered = [
      ...files.filter((f) => /^notice/i.test(f)),
      ...files.filter((f) => /^licen[cs]e/i.test(f)),
    ];
    for (const f of ordered) {
      const line = readFileSync(join(dir, f), 'utf8')
        .split('\n')
        .map((l) => l.trim())
        .find((l) => /^(copyright|\(c\)|©)/i.test(l));
      if (line) return line.replace(/^copyright\s*(\(c\)|©)?\s*/i, '').trim();
    }
  }
  return `the authors of ${name}`;
}

const paragraphs = [];
const licences = new Set();
for (const [key, entry] of [...seen].sort(([a], [b]) => a.localeCompare(b))) {
  const name = key.slice(key.lastIndexOf('node_modules/') + 'node_modules/'.length);
  const licence = (entry.license || 'UNKNOWN').replace(/[()]/g, '').replace(/ OR /g, ' or ');
  for (const l of licence.split(' or ')) licences.add(l);
  paragraphs.push(
    `Files: frontend/${key}/*\nCopyright: ${holder(key, name)}\nLicense: ${licence}\n` +
      `Comment: ${name} ${entry.version}`,
  );
}

const common = { 'Apache-2.0': 'Apache-2.0', 'MPL-2.0': 'MPL-2.0', 'CC0-1.0': 'CC0-1.0' };
const texts = {
  MIT: `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.`,
  ISC: `Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted, provided that the above
copyright notice and this permission notice appear in all copies.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES
WITH REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF
MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR
ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES
WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN
ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF
OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.`,
  'BSD-2-Clause': `Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions are met:

1. Redistributions of source code must retain the above copyright notice,
   this list of conditions and the following disclaimer.
2. Redistributions in binary form must reproduce the above copyright notice,
   this list of conditions and the following disclaimer in the documentation
   and/or other materials provided with the distribution.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS"
AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE
ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE
LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR
CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF
SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS
INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN
CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)
ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE
POSSIBILITY OF SUCH DAMAGE.`,
  '0BSD': `Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH
REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY
AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT,
INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM
LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR
OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR
PERFORMANCE OF THIS SOFTWARE.`,
  'LicenseRef-proprietary': `All rights reserved by the Tidemarsh developers. No licence to copy,
modify or redistribute this program is granted by this package.`,
};
texts['BSD-3-Clause'] = texts['BSD-2-Clause'].replace(
  '\n\nTHIS SOFTWARE',
  '\n3. Neither the name of the copyright holder nor the names of its\n' +
    '   contributors may be used to endorse or promote products derived from\n' +
    '   this software without specific prior written permission.\n\nTHIS SOFTWARE',
);

licences.add('LicenseRef-proprietary');
licences.add('CC0-1.0');
const licenceParagraphs = [...licences].sort().map((l) => {
  let text;
  if (common[l]) text = `On Debian systems the full text is in /usr/share/common-licenses/${common[l]}.`;
  else if (texts[l]) text = texts[l];
  else throw new Error(`no licence text for ${l}: add it to packaging/copyright.mjs`);
  const body = text
    .split('\n')
    .map((line) => (line.trim() === '' ? ' .' : ' ' + line))
    .join('\n');
  return `License: ${l}\n${body}`;
});

const head = readFileSync(header, 'utf8').trimEnd();
writeFileSync(out, [head, ...paragraphs, ...licenceParagraphs].join('\n\n') + '\n');
