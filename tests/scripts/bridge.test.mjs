import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DOMAIN, WEB_HOST, fakeShell, fakeSource, makePage, settle, unhandled } from './fake_page.mjs';

const PAGE_ORIGIN = `https://${WEB_HOST}`;

// A page with the bridge installed and a shell that can (or cannot) speak.
function bridgePage({ available = true, href, shell } = {}) {
  const page = makePage({ href, shell: shell === undefined ? fakeShell({ tts_available: available }) : shell });
  page.run();
  return page;
}

const speak = (fields = {}) => ({ type: 'varni.tts.speak', text: 'Hello', ...fields });

test('installs once per document and marks the page', () => {
  const page = makePage({ shell: fakeShell({ tts_available: true }) });
  page.run();
  page.run();
  assert.equal(page.messageListeners().length, 1);
  assert.equal(page.window.__VARNI_DESKTOP__, true);
  assert.equal(page.window.__VARNI_DESKTOP_BRIDGE_INSTALLED__, true);
});

test('a document already marked as bridged gets no second listener', () => {
  const page = makePage();
  page.window.__VARNI_DESKTOP_BRIDGE_INSTALLED__ = 1;
  page.run();
  assert.equal(page.messageListeners().length, 0);
});

test('speaks only for trusted senders', async () => {
  const cases = [
    [PAGE_ORIGIN, true],
    [`https://${DOMAIN}`, true],
    [`http://a.b.${DOMAIN}:8443`, true],
    ['http://localhost:5173', true],
    ['https://127.0.0.1:9', true],
    [`https://evil${DOMAIN}`, false],
    [`https://${DOMAIN}.evil.example`, false],
    ['https://localhost.evil.example', false],
    ['https://127.0.0.2', false],
    ['null', false],
    ['', false],
    [undefined, false],
    ['not an origin', false],
  ];
  for (const [origin, trusted] of cases) {
    const page = bridgePage();
    page.dispatch(speak(), { origin });
    await settle();
    const expected = trusted ? ['tts_available', 'tts_speak'] : [];
    assert.deepEqual(page.window.__VARNI_SHELL__.commands(), expected, `origin ${origin}`);
  }
});

test('ignores data that is not a speech message', async () => {
  const cases = [null, undefined, 0, '', 'varni.tts.speak', { type: 5 }, { type: 'other.tts.speak' },
    { type: 'VARNI.TTS.SPEAK' }, { type: 'varni.ttsx' }, { type: 'varni.tts.pong' },
    { type: 'varni.tts.unknown', text: 'x' }];
  for (const data of cases) {
    const page = bridgePage();
    page.dispatch(data);
    await settle();
    assert.deepEqual(page.window.__VARNI_SHELL__.calls, [], `data ${JSON.stringify(data)}`);
    assert.deepEqual(page.posted, [], `data ${JSON.stringify(data)}`);
  }
});

test('cuts the text to 400 UTF-16 units, then trims it', async () => {
  const cases = [
    ['plain', 'Hello', 'Hello'],
    ['trimmed', '  hi \n', 'hi'],
    ['leading spaces count against the limit', ' '.repeat(10) + 'x'.repeat(490), 'x'.repeat(390)],
    ['a pair split at the boundary', 'a'.repeat(399) + '\u{1F600}tail', 'a'.repeat(399) + '\uD83D'],
    ['a pair that just fits', 'a'.repeat(398) + '\u{1F600}b', 'a'.repeat(398) + '\u{1F600}'],
    ['white space at the cut is trimmed', 'a'.repeat(399) + ' b', 'a'.repeat(399)],
    ['white space only', ' \n\t  ', null],
    ['empty', '', null],
    ['not a text', 42, null],
    ['absent', undefined, null],
  ];
  for (const [name, text, spoken] of cases) {
    const page = bridgePage();
    page.dispatch(speak({ text }));
    await settle();
    const calls = page.window.__VARNI_SHELL__.calls;
    if (spoken === null) {
      assert.deepEqual(calls, [], `${name}: nothing probed or spoken`);
    } else {
      // The split pair cannot survive JSON, so compare the code units as the page saw them.
      const said = calls.find((c) => c.command === 'tts_speak');
      assert.ok(said, `${name}: spoken`);
      assert.equal(said.args.text.length, spoken.length, name);
      assert.equal(said.args.text, spoken, name);
    }
  }
});

test('passes a text language and a rate in (0, 2], defaults otherwise', async () => {
  const cases = [
    [{}, 'fa-IR', 1],
    [{ lang: 'en-GB', rate: 1.2 }, 'en-GB', 1.2],
    [{ lang: '', rate: 2 }, '', 2],
    [{ lang: 5, rate: 0.5 }, 'fa-IR', 0.5],
    [{ lang: null, rate: 0 }, 'fa-IR', 1],
    [{ rate: -1 }, 'fa-IR', 1],
    [{ rate: 2.5 }, 'fa-IR', 1],
    [{ rate: NaN }, 'fa-IR', 1],
    [{ rate: '1.5' }, 'fa-IR', 1],
    [{ rate: Infinity }, 'fa-IR', 1],
  ];
  for (const [fields, lang, rate] of cases) {
    const page = bridgePage();
    page.dispatch(speak(fields));
    await settle();
    const said = page.window.__VARNI_SHELL__.calls.find((c) => c.command === 'tts_speak');
    assert.deepEqual(said && said.args, { text: 'Hello', lang, rate }, `fields ${JSON.stringify(fields)}`);
  }
});

test('asks the shell at most once per document', async () => {
  for (const available of [true, false, 0, 'yes']) {
    const page = bridgePage({ available });
    page.dispatch({ type: 'varni.tts.ping' });
    await settle();
    page.dispatch({ type: 'varni.tts.ping' });
    page.dispatch(speak());
    await settle();
    const shell = page.window.__VARNI_SHELL__;
    const said = available ? ['tts_speak'] : [];
    assert.deepEqual(shell.commands(), ['tts_available', ...said], `available ${available}`);
    assert.equal(page.posted.length, available ? 2 : 0, `pongs for available ${available}`);
  }
});

test('an unusable answer counts as no speech and is not retried', async () => {
  const answers = {
    rejected: () => Promise.reject(new Error('denied')),
    'not a promise': () => true,
    thrown: () => {
      throw new Error('no channel');
    },
    'then throws': () => ({
      then() {
        throw new Error('broken');
      },
    }),
  };
  for (const [name, answer] of Object.entries(answers)) {
    const page = bridgePage({ shell: fakeShell({ tts_available: answer }) });
    page.dispatch({ type: 'varni.tts.ping' });
    page.dispatch(speak());
    await settle();
    page.dispatch({ type: 'varni.tts.ping' });
    page.dispatch(speak());
    page.dispatch({ type: 'varni.tts.stop' });
    await settle();
    assert.deepEqual(page.window.__VARNI_SHELL__.commands(), ['tts_available'], name);
    assert.deepEqual(page.posted, [], name);
  }
});

test('answers a ping to its source, with "*" for a "null" origin', async () => {
  const frame = fakeSource();
  const page = bridgePage();
  page.dispatch({ type: 'varni.tts.ping' }, { origin: `https://app.${DOMAIN}`, source: frame });
  await settle();
  assert.deepEqual(frame.posted, [{ data: { type: 'varni.tts.pong' }, targetOrigin: `https://app.${DOMAIN}` }]);
  assert.deepEqual(page.posted, []);

  // A page of an opaque origin trusts its own "null" messages; they have no source here.
  const opaque = bridgePage({ href: 'varni://localhost/index.html' });
  opaque.dispatch({ type: 'varni.tts.ping' }, { origin: 'null' });
  await settle();
  assert.deepEqual(opaque.posted, [{ data: { type: 'varni.tts.pong' }, targetOrigin: '*' }]);
});

test('a pong that cannot be posted is dropped quietly', async () => {
  const page = bridgePage();
  let tried = false;
  const source = {
    postMessage() {
      tried = true;
      throw new Error('gone');
    },
  };
  assert.doesNotThrow(() => page.dispatch({ type: 'varni.tts.ping' }, { source }));
  await settle();
  assert.ok(tried);
  assert.deepEqual(unhandled, []);
});

test('stop calls the shell only once speech is known to work', async () => {
  const before = bridgePage();
  before.dispatch({ type: 'varni.tts.stop' });
  await settle();
  assert.deepEqual(before.window.__VARNI_SHELL__.calls, [], 'a stop first starts no probe');

  const after = bridgePage();
  after.dispatch({ type: 'varni.tts.ping' });
  await settle();
  after.dispatch({ type: 'varni.tts.stop' });
  await settle();
  assert.deepEqual(after.window.__VARNI_SHELL__.calls.at(-1), { command: 'tts_stop', args: {} });
});

test('while the first probe is pending, speech counts as unavailable', async () => {
  let answer;
  const shell = fakeShell({ tts_available: () => new Promise((resolve) => (answer = resolve)) });
  const page = bridgePage({ shell });
  page.dispatch({ type: 'varni.tts.ping' });
  page.dispatch(speak({ text: 'early' }));
  page.dispatch({ type: 'varni.tts.ping' });
  page.dispatch({ type: 'varni.tts.stop' });
  await settle();
  answer(true);
  await settle();
  // Only the first ping waited for the answer; the early speak, second ping and stop are gone.
  assert.deepEqual(shell.commands(), ['tts_available']);
  assert.equal(page.posted.length, 1);
  page.dispatch(speak({ text: 'late' }));
  await settle();
  assert.deepEqual(shell.calls.at(-1).args.text, 'late');
});

test('no exception reaches the page when the shell API is missing or failing', async () => {
  const fails = () => {
    throw new Error('fails');
  };
  const rejects = () => Promise.reject(new Error('rejects'));
  const shells = {
    'no page API': undefined,
    'no core': {},
    'invoke is not a function': { core: { invoke: 'yes' } },
    'invoke throws': { core: { invoke: fails } },
    'core getter throws': Object.defineProperty({}, 'core', { get: fails }),
    'speak and stop reject': fakeShell({ tts_available: true, tts_speak: rejects, tts_stop: rejects }),
    'speak and stop throw': fakeShell({ tts_available: true, tts_speak: fails, tts_stop: fails }),
  };
  for (const [name, shell] of Object.entries(shells)) {
    const page = makePage({ shell });
    page.run();
    assert.doesNotThrow(() => {
      page.dispatch({ type: 'varni.tts.ping' });
      page.dispatch(speak());
    }, name);
    await settle();
    assert.doesNotThrow(() => page.dispatch({ type: 'varni.tts.stop' }), name);
    await settle();
    assert.deepEqual(unhandled, [], name);
  }
});
