#!/usr/bin/env node
// End-to-end tests of the application window's page: the real `quillfast` in interactive mode, the
// real page in Debian's Chromium driven by playwright-core.
//
//   node tests/e2e/run.mjs <path of the quillfast binary> <screenshot folder>
//
// The program runs with a private TMPDIR and HOME and a folder of fake programs first on PATH:
// `microsoft-edge` (records its arguments and exits, so no real window opens), `xdg-open` (records the
// folder it was asked to open) and `zenity` (stands in for the save dialog: answers with a path in a
// private folder, or cancels). The last line printed is "N passed, M failed"; the exit status is 0 only
// when nothing failed.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const [binaryArg, shotArg] = process.argv.slice(2);
if (!binaryArg || !shotArg) {
  console.error('usage: node run.mjs <quillfast binary> <screenshot folder>');
  console.log('0 passed, 1 failed');
  process.exit(2);
}
const BINARY = path.resolve(binaryArg);
const SHOTS = path.resolve(shotArg);
const CHROMIUM = process.env.E2E_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];
const AXE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'node_modules', 'axe-core', 'axe.min.js');
// The windows the page must hold in, as CSS pixels: a small window, 1366 × 768 at 150 % and 1920 × 1080
// at 200 % zoom (drawn at that scale), a large screen and a wide, short one.
const VIEWPORTS = [
  { name: '800x600', width: 800, height: 600, scale: 1 },
  { name: '911x512', width: 911, height: 512, scale: 1.5 },
  { name: '960x540', width: 960, height: 540, scale: 2 },
  { name: '2560x1440', width: 2560, height: 1440, scale: 1 },
  // A wide, short window: where the paste box's button used to sit under the footer.
  { name: '1280x600', width: 1280, height: 600, scale: 1 },
];
const LATEST = '9.9.0';
const DOWNLOAD_URL = 'https://download.invalid/quillfast';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (e) {
  console.error('playwright-core is not installed: run scripts/deps (npm install in tests/e2e).');
  console.log('0 passed, 1 failed');
  process.exit(1);
}

/* ------------------------------------------------------------------ results */
let passed = 0;
let failed = 0;

async function test(name, fn) {
  const t0 = Date.now();
  try {
    await fn();
    passed++;
    console.log(`ok   ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n     ${String(e && e.stack || e).split('\n').join('\n     ')}`);
  }
}

function assert(cond, msg) {
  if (!cond) throw new Error(msg);
}

function eq(actual, expected, what) {
  if (actual !== expected) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

// Ends the run after a failure that was counted already.
class Stop extends Error {}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Pastes `text` on the page as Ctrl+V does: a paste event with the text on the clipboard.
async function pasteOnPage(page, text) {
  await page.evaluate((t) => {
    const dt = new DataTransfer();
    dt.setData('text/plain', t);
    document.body.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: dt }));
  }, text);
}

// What stops a clerk from using a control, within `scope` (a selector): each visible control is scrolled
// into view, then the point at its centre must hit it (not something drawn over it) and lie inside the
// window, and no other control's visible box may overlap its box; the page itself must not be wider
// than the window. Answers a list of faults, empty when all is well.
function layoutFaults(page, scope = 'body') {
  return page.evaluate((sel) => {
    const CONTROLS = 'button, a[href], input:not([type=file]), select, textarea, summary, [role=button], [tabindex="0"]';
    const name = (el) => {
      if (!el) return 'nothing';
      const id = el.id ? '#' + el.id : '';
      const cls = typeof el.className === 'string' && el.className ? '.' + el.className.trim().split(/\s+/).join('.') : '';
      const text = (el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 24);
      return `${el.tagName.toLowerCase()}${id}${cls} "${text}"`;
    };
    // The part of an element's box that can be seen: clipped by every scrolling or clipping
    // ancestor and by the window.
    const visible = (el) => {
      const r = el.getBoundingClientRect();
      let box = { l: r.left, t: r.top, r: r.right, b: r.bottom };
      const clip = (c) => { box = { l: Math.max(box.l, c.left), t: Math.max(box.t, c.top), r: Math.min(box.r, c.right), b: Math.min(box.b, c.bottom) }; };
      for (let a = el.parentElement; a; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (cs.overflowX !== 'visible' || cs.overflowY !== 'visible') clip(a.getBoundingClientRect());
      }
      clip({ left: 0, top: 0, right: document.documentElement.clientWidth, bottom: document.documentElement.clientHeight });
      return box.r - box.l > 0 && box.b - box.t > 0 ? box : null;
    };
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden' && !el.closest('[hidden]');
    };
    const root = document.querySelector(sel);
    // The skip link sits above the window until it has the focus.
    const controls = Array.from(root.querySelectorAll(CONTROLS)).filter((el) => !el.classList.contains('skip') && shown(el));
    const faults = [];
    if (document.documentElement.scrollWidth > document.documentElement.clientWidth + 1) {
      faults.push(`the page is wider than the window (${document.documentElement.scrollWidth} > ${document.documentElement.clientWidth})`);
    }
    // A script can scroll a box whose overflow is hidden; a person cannot. Every box scrolled to bring
    // a control into view must be one the user can scroll too.
    const html = document.documentElement;
    const viewportStyle = getComputedStyle(html).overflowY !== 'visible' ? getComputedStyle(html) : getComputedStyle(document.body);
    const scrolledByScriptOnly = (el) => {
      for (let a = el.parentElement; a; a = a.parentElement) {
        const page = a === document.body || a === html;
        const cs = page ? viewportStyle : getComputedStyle(a);
        const sx = page ? window.scrollX : a.scrollLeft;
        const sy = page ? window.scrollY : a.scrollTop;
        if ((sy && /hidden|clip/.test(cs.overflowY)) || (sx && /hidden|clip/.test(cs.overflowX))) return page ? 'the page' : name(a);
      }
      return null;
    };
    const pairs = new Set();
    for (const el of controls) {
      el.scrollIntoView({ block: 'center', inline: 'nearest' });
      const stuck = scrolledByScriptOnly(el);
      if (stuck) faults.push(`${name(el)}: comes into view only when a script scrolls ${stuck}, which the user cannot scroll`);
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const inside = x >= 0 && y >= 0 && x <= document.documentElement.clientWidth && y <= document.documentElement.clientHeight;
      const hit = document.elementFromPoint(x, y);
      if (!inside) faults.push(`${name(el)}: its centre (${Math.round(x)}, ${Math.round(y)}) is outside the window`);
      else if (!hit || !(hit === el || el.contains(hit))) faults.push(`${name(el)}: ${name(hit)} lies over its centre`);
      const mine = visible(el);
      if (!mine) continue;
      for (const other of controls) {
        if (other === el || other.contains(el) || el.contains(other)) continue;
        const theirs = visible(other);
        if (!theirs) continue;
        const w = Math.min(mine.r, theirs.r) - Math.max(mine.l, theirs.l);
        const h = Math.min(mine.b, theirs.b) - Math.max(mine.t, theirs.t);
        if (w > 1 && h > 1) {
          const key = [name(el), name(other)].sort().join(' and ');
          if (!pairs.has(key)) faults.push(`${key} overlap (${Math.round(w)} × ${Math.round(h)} px)`);
          pairs.add(key);
        }
      }
    }
    window.scrollTo(0, 0);
    return faults;
  }, scope);
}

// axe-core's findings for contrast and names on the whole page (modal dialogs included).
const AXE_RULES = ['color-contrast', 'label', 'button-name', 'link-name', 'select-name', 'summary-name',
  'input-button-name', 'aria-command-name', 'aria-toggle-field-name', 'aria-progressbar-name', 'aria-dialog-name'];
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: AXE });
  return page.evaluate(async (rules) => {
    const r = await window.axe.run(document, { runOnly: { type: 'rule', values: rules }, resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} (${(n.any[0] || n.all[0] || n.none[0] || {}).message || ''})`).join('; ')}`);
  }, AXE_RULES);
}

// The page at each of VIEWPORTS: layout faults and axe findings, with a screenshot named after the
// size; `prepare` runs after each resize (to open a panel, say). Throws with every fault found.
async function checkAtEverySize(page, shotName, { scope = 'body', prepare = null, axe = true } = {}) {
  const original = page.viewportSize();
  const faults = [];
  // The window's size and zoom as the browser's device metrics: the page is laid out in CSS pixels and
  // drawn at the zoom's scale, as in a zoomed window.
  const cdp = await page.context().newCDPSession(page);
  try {
    for (const vp of VIEWPORTS) {
      await cdp.send('Emulation.setDeviceMetricsOverride', { width: vp.width, height: vp.height, deviceScaleFactor: vp.scale, mobile: false });
      if (prepare) await prepare(vp);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      for (const f of await layoutFaults(page, scope)) faults.push(`${vp.name}: ${f}`);
      if (axe) for (const f of await axeViolations(page)) faults.push(`${vp.name}: ${f}`);
      await page.evaluate(() => window.scrollTo(0, 0));
      // Taken through the same session: Playwright's own screenshot would bring back its viewport.
      const { data } = await cdp.send('Page.captureScreenshot', { format: 'png' });
      fs.writeFileSync(path.join(SHOTS, `${shotName}-${vp.name}.png`), Buffer.from(data, 'base64'));
    }
  } finally {
    await cdp.send('Emulation.clearDeviceMetricsOverride');
    await cdp.detach();
    await page.setViewportSize(original);
  }
  assert(!faults.length, `${faults.length} faults:\n${faults.join('\n')}`);
}

async function until(what, fn, timeoutMs = 30000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

/* ------------------------------------------------------------------ fixtures */
// A stored (uncompressed) ZIP archive, enough for a .docx fixture.
const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function zipStored(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, content] of entries) {
    const nameBuf = Buffer.from(name, 'utf8');
    const data = Buffer.from(content, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt16LE(0, 8);
    local.writeUInt32LE(0, 10);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBuf.length, 26);
    local.writeUInt16LE(0, 28);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(0, 10);
    central.writeUInt32LE(0, 12);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBuf.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBuf, data);
    centrals.push(central, nameBuf);
    offset += local.length + nameBuf.length + data.length;
  }
  const cd = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, cd, end]);
}

function docx(paragraphs) {
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const body = paragraphs.map(([text, jc]) =>
    `<w:p>${jc ? `<w:pPr><w:jc w:val="${jc}"/></w:pPr>` : ''}<w:r><w:t xml:space="preserve">${esc(text)}</w:t></w:r></w:p>`).join('');
  return zipStored([
    ['[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
      '</Types>'],
    ['_rels/.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>' +
      '</Relationships>'],
    ['word/_rels/document.xml.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>'],
    ['word/document.xml', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
      '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' +
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>' + body +
      '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>' +
      '<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/>' +
      '</w:sectPr></w:body></w:document>'],
  ]);
}

const DOCX_TITLE = '关于加强机关公文管理工作的通知';
const DOCX_PARAS = [
  [DOCX_TITLE, 'center'],
  ['各科室、各直属单位：', null],
  ['为进一步规范机关公文处理工作，提高办文质量和效率，现就有关事项通知如下。', null],
  ['一、提高思想认识', null],
  ['公文是机关依法行政和进行公务活动的重要工具，各单位要切实加强组织领导，明确专人负责。', null],
  ['（一）明确工作责任', null],
  ['各科室负责人是本科室公文质量的第一责任人，要严格把关，确保内容准确、格式规范。', null],
  ['二、严格规范格式', null],
  ['公文格式按照统一要求执行，标题、正文、附件说明、署名和成文日期等要素齐全。', null],
];
const TXT_TITLE = '关于召开年度工作总结会议的通知';
const TXT = [
  TXT_TITLE,
  '各部门：',
  '经研究，定于2025年12月26日上午9时在三楼会议室召开年度工作总结会议，现将有关事项通知如下。',
  '一、参会人员',
  '各部门负责人及业务骨干。',
  '二、会议议程',
  '（一）各部门汇报全年工作完成情况；',
  '（二）部署下一年度重点工作。',
  '请各部门提前做好准备，按时参会。',
].join('\n');
const DROP_TITLE = '关于做好节假日值班工作的通知';
const PASTE_TITLE = '关于开展办公用房清理工作的通知';
const PASTE = `${PASTE_TITLE}\n各处室：\n根据上级有关要求，现就开展办公用房清理工作通知如下。\n一、清理范围\n机关各处室使用的全部办公用房。`;
// A notice with the elements of an official document: letterhead, number, addressee, signature, date, end block.
const NOTICE = [
  '江城市人民政府文件',
  '江政发〔2024〕12号',
  '关于做好2024年防汛工作的通知',
  '各区人民政府，市政府各部门：',
  '为切实做好今年防汛工作，确保人民群众生命财产安全，现将有关事项通知如下。',
  '一、压实防汛责任',
  '各区要层层落实防汛责任制，明确责任人员。',
  '附件：防汛工作责任表',
  '江城市人民政府',
  '2024年3月1日',
  '（此件公开发布）',
  '抄送：市委办公室，市人大常委会办公室。',
  '江城市人民政府办公室　　2024年3月1日印发',
].join('\n');

/* ------------------------------------------------------------------ environment */
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qf-e2e-'));
const dirs = {};
for (const d of ['tmp', 'home', 'bin', 'log', 'saves', 'files', 'tmp2', 'home2', 'log2', 'tmp3', 'home3', 'log3', 'fonts']) {
  dirs[d] = path.join(root, d);
  fs.mkdirSync(dirs[d], { recursive: true });
}
fs.mkdirSync(SHOTS, { recursive: true });
const OUTPUT_DIR = path.join(dirs.tmp, 'plumeth_output');

function script(name, body) {
  const p = path.join(dirs.bin, name);
  fs.writeFileSync(p, '#!/bin/sh\n' + body);
  fs.chmodSync(p, 0o755);
}
// The browser that the program opens: record the arguments, open nothing.
script('microsoft-edge', 'printf \'%s\\n\' "$@" > "$E2E_FAKE_LOG/browser.args"\nexit 0\n');
// The desktop's folder opener.
script('xdg-open', 'printf \'%s\\n\' "$@" >> "$E2E_FAKE_LOG/xdg-open.args"\nexit 0\n');
// The save dialog, called as the program calls zenity: `--file-selection --save --confirm-overwrite
// --title=… --filename=<suggested name> [--file-filter=…] [--window-icon=…]`, the chosen path read
// from its output, exit 1 with nothing on stderr for a cancel. It answers with the suggested name
// inside the saves folder, cancels while the file "cancel" exists in the log folder, and fails while
// the file "break" exists. The
// replace question (`--question`), asked when the program adds an extension to an existing name,
// is answered yes. Every call's arguments are logged, one per line, each call ended by "--".
script('zenity', [
  'printf \'%s\\n\' "$@" >> "$E2E_FAKE_LOG/zenity.args"',
  'echo "--" >> "$E2E_FAKE_LOG/zenity.args"',
  'case " $* " in *" --question "*) exit 0 ;; esac',
  'case " $* " in *" --file-selection "*) ;; *) echo "unexpected zenity call" >&2; exit 5 ;; esac',
  'if [ -e "$E2E_FAKE_LOG/cancel" ]; then exit 1; fi',
  'if [ -e "$E2E_FAKE_LOG/break" ]; then echo "Gtk-WARNING: the dialog broke" >&2; exit 3; fi',
  'name=""',
  'for a in "$@"; do',
  '  case "$a" in --filename=*) name="${a#--filename=}" ;; esac',
  'done',
  'if [ -z "$name" ]; then echo "no --filename" >&2; exit 5; fi',
  'printf \'%s\\n\' "$E2E_SAVE_DIR/$(basename "$name")"',
  'exit 0',
  '',
].join('\n'));

// The arguments of each zenity call so far.
function zenityCalls() {
  let text = '';
  try { text = fs.readFileSync(path.join(dirs.log, 'zenity.args'), 'utf8'); } catch (e) { return []; }
  const calls = [];
  let cur = [];
  for (const line of text.split('\n')) {
    if (line === '--') { calls.push(cur); cur = []; } else if (line) cur.push(line);
  }
  return calls;
}

// A cached links file that names a newer version, and links for the top bar.
fs.mkdirSync(path.join(dirs.home, '.plumeth'), { recursive: true });
fs.writeFileSync(path.join(dirs.home, '.plumeth', 'app-links.json'), JSON.stringify({
  latest_version: LATEST,
  download_url: DOWNLOAD_URL,
  links: [{ title: '使用说明', url: 'https://help.invalid/guide' }, { title: '坏链接', url: 'javascript:alert(1)' }],
}));

const files = {
  docx: path.join(dirs.files, 'e2e报告.docx'),
  txt: path.join(dirs.files, '会议纪要.txt'),
  pdf: path.join(dirs.files, '扫描件.pdf'),
};
fs.writeFileSync(files.docx, docx(DOCX_PARAS));
fs.writeFileSync(files.txt, TXT);
fs.writeFileSync(files.pdf, '%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n');

/* ------------------------------------------------------------------ start the program */
const env = Object.assign({}, process.env, {
  TMPDIR: dirs.tmp,
  HOME: dirs.home,
  PATH: `${dirs.bin}:${process.env.PATH || '/usr/bin:/bin'}`,
  E2E_FAKE_LOG: dirs.log,
  E2E_SAVE_DIR: dirs.saves,
  // The program fetches its links file over HTTPS with libcurl, which honours https_proxy: a proxy on
  // a closed loopback port makes that fetch fail at once, whatever the machine's DNS does, and the
  // cached file is used.
  https_proxy: 'http://127.0.0.1:9',
  HTTPS_PROXY: 'http://127.0.0.1:9',
  no_proxy: '',
  NO_PROXY: '',
  // The program opens a save dialog only when a desktop is named; the fake zenity never connects to
  // it, and no real window can appear.
  DISPLAY: ':e2e',
});
delete env.WAYLAND_DISPLAY;

let browser = null;
let url = null;
const programs = [];   // every program started, ended at the end of the run

// Starts `quillfast` in interactive mode with the environment above, changed by `extra`. Resolves to
// { proc, url, exit } once it prints its address; `exit` is set when it ends.
function startProgram(extra = {}) {
  return new Promise((resolve, reject) => {
    const e = Object.assign({}, env, extra);
    const prog = { proc: spawn(BINARY, [], { env: e, cwd: e.TMPDIR, stdio: ['ignore', 'pipe', 'pipe'] }), url: null, exit: null };
    programs.push(prog);
    const timer = setTimeout(() => reject(new Error('no start-up line within 30 s')), 30000);
    prog.proc.on('error', (err) => { clearTimeout(timer); reject(err); });
    prog.proc.on('exit', (code, signal) => {
      prog.exit = { code, signal };
      clearTimeout(timer);
      reject(new Error(`quillfast ended before it started: ${code ?? signal}`));
    });
    prog.proc.stderr.on('data', (d) => process.stderr.write(`[quillfast] ${d}`));
    readline.createInterface({ input: prog.proc.stdout }).on('line', (line) => {
      console.log(`[quillfast] ${line}`);
      const m = /^Plumeth · Quillfast 已启动： (http:\/\/127\.0\.0\.1:(\d+)\/) （关闭应用窗口后本程序自动退出）$/.exec(line);
      if (m) {
        clearTimeout(timer);
        prog.url = m[1];
        resolve(prog);
      }
    });
  });
}

async function shutdown() {
  try { if (browser) await browser.close(); } catch (e) { /* already gone */ }
  for (const prog of programs) if (!prog.exit) prog.proc.kill('SIGKILL');
  fs.rmSync(root, { recursive: true, force: true });
}

/* ------------------------------------------------------------------ the run */
try {
  let main = null;
  await test('the program starts and prints its address', async () => {
    main = await startProgram();
    url = main.url;
  });
  if (!url) throw new Stop();

  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
  const origin = new URL(url).origin;

  // Everything the page asks for, workers included.
  const requests = [];
  const foreign = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const isJob = (r) => /\/api\/(file|text)$/.test(new URL(r.url()).pathname);
  context.on('request', (r) => {
    const u = r.url();
    requests.push({ url: u, t: Date.now() });
    if (!u.startsWith(origin + '/') && !u.startsWith('data:') && !u.startsWith('blob:')) foreign.push(u);
    if (isJob(r)) {
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
    }
  });
  const jobDone = (r) => { if (isJob(r)) inFlight--; };
  context.on('requestfinished', jobDone);
  context.on('requestfailed', jobDone);
  // While a gate is set, job requests wait in the browser until it is released: a batch can be seen
  // running for as long as a test needs, whatever the machine's speed.
  let jobGate = null;
  const holdJobs = () => {
    let release;
    const wait = new Promise((r) => { release = r; });
    jobGate = wait;
    return () => { if (jobGate === wait) jobGate = null; release(); };
  };
  await context.route('**/*', async (route) => {
    const u = route.request().url();
    if (u.startsWith(origin + '/')) {
      if (jobGate && isJob(route.request())) await jobGate;
      return route.continue();
    }
    foreign.push(u);
    return route.abort();
  });

  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
  // File pickers are caught from the start: asking for them only around the key press races with
  // the browser opening (and dropping) the picker before it is caught.
  const choosers = [];
  page.on('filechooser', (c) => choosers.push(c));

  const jobCount = (state) => page.locator(`#jobs > li.state-${state}`).count();
  const settled = async () => (await jobCount('queued')) + (await jobCount('running')) === 0;
  const shot = (name) => page.screenshot({ path: path.join(SHOTS, name) });

  await test('the program opened its window with the app arguments', async () => {
    const args = await until('the browser arguments', () => {
      try { return fs.readFileSync(path.join(dirs.log, 'browser.args'), 'utf8').split('\n').filter(Boolean); } catch (e) { return null; }
    }, 10000);
    eq(args[0], `--app=${url}`, 'first argument');
    eq(args[1], '--window-size=1280,860', 'second argument');
    eq(args[2], `--user-data-dir=${path.join(dirs.tmp, 'plm_app_profile')}`, 'third argument');
  });

  await test('the empty page shows name, version and the way in', async () => {
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('app-version').textContent.includes('1.0.0'));
    eq(await page.locator('#app-name').textContent(), 'Plumeth · Quillfast', 'footer name');
    eq(await page.locator('h1').textContent(), '公文一键排版', 'the heading says what the program does');
    eq(await page.locator('.brand-sub').textContent(), 'Plumeth · Quillfast', 'the product name under it');
    eq(await page.title(), '公文一键排版 · Plumeth · Quillfast', 'window title');
    assert(await page.locator('#dropzone').isVisible(), 'drop zone visible');
    assert(await page.locator('#empty').isVisible(), 'empty-state guide visible');
    eq(await page.locator('#jobs > li').count(), 0, 'jobs');
    assert(await page.locator('#zip-all').isDisabled(), '全部打包 disabled without results');
    await page.waitForFunction(() => document.getElementById('conn').classList.contains('ok'), null, { timeout: 15000 });
  });

  await test('the update banner and the links come from the cached links file', async () => {
    await page.locator('#update-banner').waitFor({ state: 'visible', timeout: 20000 });
    assert((await page.locator('#update-text').textContent()).includes(LATEST), 'banner names the new version');
    eq(await page.locator('#update-link').getAttribute('href'), DOWNLOAD_URL, 'download link');
    await page.locator('#links a').first().waitFor({ timeout: 5000 });
    eq(await page.locator('#links a').count(), 1, 'links shown (the javascript: one dropped)');
    eq(await page.locator('#links a').textContent(), '使用说明', 'link title');
    await shot('01-empty.png');
  });

  await test('the empty page at every size: each control reachable and apart, text at 4.5:1, every control named', async () => {
    await checkAtEverySize(page, '12-empty');
  });

  await test('every control is labelled and reachable by keyboard', async () => {
    const unlabelled = await page.evaluate(() => {
      const bad = [];
      for (const el of document.querySelectorAll('button, a[href], textarea, input:not([type=file]), [role=button]')) {
        if (el.closest('[hidden]')) continue;
        const byRef = (el.getAttribute('aria-labelledby') || '').split(/\s+/).filter(Boolean)
          .map((id) => (document.getElementById(id) || {}).textContent || '').join('');
        const name = (el.getAttribute('aria-label') || byRef || el.textContent || el.title || '').trim();
        if (!name) bad.push(el.outerHTML.slice(0, 80));
      }
      return bad;
    });
    eq(unlabelled.length, 0, `unlabelled controls ${unlabelled.join(' | ')}`);
    await page.locator('body').focus();
    const reached = new Set();
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press('Tab');
      reached.add(await page.evaluate(() => document.activeElement && document.activeElement.id));
    }
    for (const id of ['dropzone', 'paste-text', 'open-output']) assert(reached.has(id), `Tab reaches #${id}`);
  });

  await test('Ctrl+O opens the file picker for several files', async () => {
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const before = choosers.length;
    await page.keyboard.press('Control+o');
    const chooser = await until('the file picker', () => choosers[before], 10000, 50);
    assert(chooser.isMultiple(), 'the picker takes several files');
    await chooser.setFiles([]);
  });

  await test('three files on the file input: two results with previews and stats, one failure', async () => {
    const release = holdJobs();
    await page.setInputFiles('#file-input', [files.docx, files.txt, files.pdf]);
    await page.locator('#jobs > li.state-running').first().waitFor({ timeout: 10000 });
    eq(await jobCount('running'), 2, 'jobs running at once');
    eq(await jobCount('queued'), 1, 'jobs waiting');
    const label = await page.locator('#batch-label').textContent();
    assert(/正在排版 \d \/ 3/.test(label), `batch label during the batch: ${label}`);
    await shot('02-batch.png');
    // The pings go on while job requests are open.
    const held = Date.now();
    await until('a ping while jobs are in flight', () => requests.some((r) => r.t > held && new URL(r.url).pathname === '/api/ping'), 15000);
    release();
    await until('the batch to finish', settled, 200000, 200);
    eq(await page.locator('#jobs > li').count(), 3, 'jobs in the list');
    eq(await jobCount('done'), 2, 'finished jobs');
    eq(await jobCount('failed'), 1, 'failed jobs');
    assert(maxInFlight <= 2, `at most two jobs in flight (saw ${maxInFlight})`);
    eq(await page.locator('#batch-label').textContent(), '已完成 3 / 3（失败 1）', 'batch label');
    eq(await page.locator('#batch-progress').getAttribute('aria-valuenow'), '3', 'progress value');

    const names = await page.locator('#jobs > li.state-done .job-name').allTextContents();
    eq(JSON.stringify(names.sort()), JSON.stringify(['e2e报告.docx', '会议纪要.docx'].sort()), 'result names');
    for (const [name, title] of [['e2e报告.docx', DOCX_TITLE], ['会议纪要.docx', TXT_TITLE]]) {
      const card = page.locator('#jobs > li.state-done').filter({ has: page.locator('.job-name', { hasText: name }) });
      const stats = await card.locator('.stat').evaluateAll((els) =>
        Object.fromEntries(els.map((e) => [e.querySelector('dt').textContent, e.querySelector('dd').textContent])));
      eq(JSON.stringify(Object.keys(stats)), JSON.stringify(['字数', '字符', '段落', '估计页数', '一级标题', '二级标题', '用时']), `${name} stat labels`);
      assert(/^\d+$/.test(stats['段落']) && Number(stats['段落']) > 3, `${name} 段落 ${stats['段落']}`);
      assert(/^[\d,]+$/.test(stats['字数']) && /^[\d,]+$/.test(stats['字符']), `${name} counts`);
      eq(stats['估计页数'], '1', `${name} pages`);
      assert(/^(\d+\.\d|< 0\.1) 秒$/.test(stats['用时']), `${name} 用时 ${stats['用时']}`);
      assert(Number(stats['一级标题']) >= 2, `${name} 一级标题 ${stats['一级标题']}`);
      const paras = card.locator('.paper .pv');
      eq(await paras.count(), Number(stats['段落']), `${name} preview paragraphs`);
      const first = paras.first();
      eq(await first.textContent(), title, `${name} first preview line`);
      eq(await first.getAttribute('data-role'), 'title', `${name} first preview role`);
      const look = await first.evaluate((e) => {
        const s = getComputedStyle(e);
        return { align: s.textAlign, weight: Number(s.fontWeight), size: parseFloat(s.fontSize) };
      });
      eq(look.align, 'center', `${name} title alignment`);
      assert(look.weight >= 600, `${name} title bold`);
      const body = card.locator('.paper .pv[data-role=body]').first();
      const bodyLook = await body.evaluate((e) => ({ indent: parseFloat(getComputedStyle(e).textIndent), size: parseFloat(getComputedStyle(e).fontSize) }));
      assert(look.size > bodyLook.size, `${name} title larger than body`);
      assert(Math.abs(bodyLook.indent - 2 * bodyLook.size) < 0.5, `${name} body indented two characters`);
      assert(await card.locator('.paper .pv[data-role=h1]').count() >= 2, `${name} h1 lines in the preview`);
    }

    const fail = page.locator('#jobs > li.state-failed');
    eq(await fail.locator('.job-name').textContent(), '扫描件.pdf', 'failed job name');
    eq(await fail.locator('.job-state').textContent(), '失败', 'failed job state');
    eq(await fail.locator('.failure-msg').textContent(), '不支持的文件格式: .pdf', 'failure message');
    assert(!(await fail.locator('.save-btn').count()), 'no save on a failure');
    // Sending a PDF again cannot help: no 重试, a way to take it off the list instead.
    eq(JSON.stringify(await fail.locator('.job-actions button').allTextContents()), '["移除"]', 'buttons of the unsupported file');
    await shot('03-results.png');
  });

  await test('results and a failure at every size, in the detailed and the compact list', async () => {
    await checkAtEverySize(page, '13-results');
    await page.locator('#view-compact').click();
    await checkAtEverySize(page, '14-compact', { axe: false });
    // An opened line of the compact list holds its card.
    await page.locator('#jobs > li.state-done .job-toggle').first().click();
    await checkAtEverySize(page, '15-compact-open');
    await page.locator('#jobs > li.state-done .job-toggle').first().click();
    await page.locator('#view-detail').click();
  });

  await test('the compact list: one line a result with its counts or its reason; 只看失败 leaves the failure', async () => {
    const rows = page.locator('#jobs > li');
    await page.locator('#view-compact').click();
    eq(await page.locator('#view-compact').getAttribute('aria-pressed'), 'true', '紧凑 pressed');
    for (let i = 0; i < 3; i++) {
      const box = await rows.nth(i).boundingBox();
      assert(box.height <= 56, `row ${i} is one line (${box.height} px)`);
      assert(await rows.nth(i).locator('.job-body').isHidden(), `row ${i} body closed`);
    }
    const done = page.locator('#jobs > li.state-done').first();
    assert(/^\d+ 页 · [\d,]+ 字$/.test(await done.locator('.job-summary').textContent()), 'a result line gives pages and words');
    assert(await done.locator('.save-btn').isVisible(), '保存 stays on the line');
    const fail = page.locator('#jobs > li.state-failed');
    eq(await fail.locator('.job-summary').textContent(), '不支持的文件格式: .pdf', 'a failure line gives its reason as the service said it');

    const only = page.locator('#only-failed');
    eq(await only.textContent(), '只看失败（1）', 'the filter counts the failures');
    await only.click();
    eq(await only.getAttribute('aria-pressed'), 'true', 'filter pressed');
    eq(await page.locator('#jobs > li:visible').count(), 1, 'only the failure is shown');
    eq(await page.locator('#jobs > li:visible .job-name').textContent(), '扫描件.pdf', 'the failure shown');
    await fail.locator('.job-toggle').click();
    eq(await fail.locator('.job-toggle').getAttribute('aria-expanded'), 'true', 'the line opened');
    eq(await fail.locator('.failure-msg').textContent(), '不支持的文件格式: .pdf', 'the opened line shows the message');
    await shot('16-only-failed.png');
    await fail.locator('.job-toggle').click();
    assert(await fail.locator('.job-body').isHidden(), 'the line closed');
    await only.click();
    eq(await page.locator('#jobs > li:visible').count(), 3, 'all shown again');
    await page.locator('#view-detail').click();
    assert(await done.locator('.stats').isVisible(), 'cards are back');
  });

  await test('dropped files: one gives a result, a damaged one a failure with its log behind a disclosure', async () => {
    const before = await page.locator('#jobs > li').count();
    await page.evaluate(async ([title]) => {
      const text = `${title}\n各科室：\n元旦、春节期间，各科室要安排好值班人员，确保通信畅通。\n一、值班安排\n值班人员须按时到岗。`;
      const dt = new DataTransfer();
      dt.items.add(new File([text], '值班通知.txt', { type: 'text/plain' }));
      dt.items.add(new File(['这不是一个 Word 文档'], '损坏的文件.docx'));
      const zone = document.getElementById('dropzone');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
      }
    }, [DROP_TITLE]);
    await until('the dropped files to finish', async () => (await page.locator('#jobs > li').count()) === before + 2 && settled(), 200000, 200);
    const card = page.locator('#jobs > li').nth(before);
    eq(await card.getAttribute('data-state'), 'done', 'dropped job state');
    eq(await card.locator('.job-name').textContent(), '值班通知.docx', 'dropped result name');
    eq(await card.locator('.paper .pv').first().textContent(), DROP_TITLE, 'dropped result title line');
    assert(await page.locator('#drop-veil').isHidden(), 'the drop veil is gone');

    const bad = page.locator('#jobs > li').nth(before + 1);
    eq(await bad.getAttribute('data-state'), 'failed', 'damaged file state');
    assert((await bad.locator('.failure-msg').textContent()).includes('损坏的文件.docx'), 'the error names the file');
    const more = bad.locator('details.failure-more');
    assert(!(await more.evaluate((d) => d.open)), 'the log starts closed');
    eq(await more.locator('summary').textContent(), '查看处理记录', 'disclosure label');
    await more.locator('summary').click();
    assert(await more.locator('pre').isVisible(), 'the log opens');
    assert((await more.locator('pre').textContent()).includes('.docx'), 'the log holds the engine lines');
    await bad.scrollIntoViewIfNeeded();
    await shot('04-failure.png');

    // Under 只看失败 a retry stays in sight until it ends (here: failing again), and the counts hold.
    await page.locator('#only-failed').click();
    eq(await page.locator('#jobs > li:visible').count(), 2, 'both failures shown');
    const release = holdJobs();
    await bad.locator('.job-actions button', { hasText: '重试' }).click();
    const again = page.locator('#jobs > li.retried');
    await again.locator('.job-state', { hasText: '排版中' }).waitFor({ timeout: 10000 });
    assert(await again.isVisible(), 'the retry is shown while it runs');
    release();
    await until('the retry to end', settled, 200000, 200);
    eq(await again.getAttribute('data-state'), 'failed', 'the damaged file fails again');
    eq(await page.locator('#jobs > li:visible').count(), 2, 'still both failures');
    eq(await page.locator('#batch-label').textContent(), '已完成 5 / 5（失败 2）', 'the retry counted once');
    await page.locator('#only-failed').click();
    eq(await page.locator('#jobs > li:visible').count(), 5, 'all shown again');
  });

  await test('pasted text (Ctrl+V on the page) gives a result whose preview shows the title', async () => {
    await pasteOnPage(page, PASTE);
    eq(await page.locator('#paste-text').inputValue(), PASTE, 'text in the paste panel');
    const before = await page.locator('#jobs > li').count();
    await page.locator('#paste-go').click();
    await until('the pasted text to finish', async () => (await page.locator('#jobs > li').count()) === before + 1 && settled(), 200000, 200);
    const card = page.locator('#jobs > li').last();
    eq(await card.getAttribute('data-state'), 'done', 'pasted job state');
    assert(/^Plumeth粘贴文本_\d+\.docx$/.test(await card.locator('.job-name').textContent()), 'pasted result name');
    const title = card.locator('.paper .pv[data-role=title]');
    eq(await title.count(), 1, 'title lines in the preview');
    eq(await title.textContent(), PASTE_TITLE, 'title text');
    eq(await page.locator('#paste-text').inputValue(), '', 'paste panel emptied');
    eq(await page.locator('#batch-label').textContent(), '已完成 6 / 6（失败 2）', 'batch label sums up the list');
  });

  await test('保存 saves a result through the save dialog; a cancel says nothing', async () => {
    const card = page.locator('#jobs > li.state-done').filter({ has: page.locator('.job-name', { hasText: '会议纪要.docx' }) });
    await card.locator('.save-btn').click();
    const target = path.join(dirs.saves, '会议纪要.docx');
    await card.locator('.job-saved .path').waitFor({ timeout: 20000 });
    eq(await card.locator('.job-saved .path').textContent(), target, 'where it was saved');
    const saved = fs.readFileSync(target);
    assert(saved.subarray(0, 2).toString() === 'PK', 'saved file is a .docx package');
    assert(await card.locator('details.preview').evaluate((d) => d.open), 'the preview stays open after a save');
    assert(saved.equals(fs.readFileSync(path.join(OUTPUT_DIR, '会议纪要.docx'))), 'saved copy equals the result');
    const call = zenityCalls()[0] || [];
    for (const a of ['--file-selection', '--save', '--filename=会议纪要.docx', '--file-filter=Word 文档 | *.docx']) {
      assert(call.includes(a), `zenity called with ${a}: ${call.join(' ')}`);
    }

    fs.writeFileSync(path.join(dirs.log, 'cancel'), '');
    const other = page.locator('#jobs > li.state-done').filter({ has: page.locator('.job-name', { hasText: 'e2e报告.docx' }) });
    const answer = page.waitForResponse((r) => r.url().endsWith('/api/save'));
    await other.locator('.save-btn').click();
    eq(JSON.stringify(await (await answer).json()), JSON.stringify({ ok: false, cancelled: true }), 'cancel answer');
    await page.waitForFunction(() => !document.querySelector('.save-btn[disabled]'));
    assert(await other.locator('.job-saved').isHidden(), 'nothing said on the card after a cancel');
    eq(await page.locator('#status').textContent(), '', 'nothing said in the status line after a cancel');
    assert(!fs.existsSync(path.join(dirs.saves, 'e2e报告.docx')), 'nothing copied on a cancel');
    fs.rmSync(path.join(dirs.log, 'cancel'));

    // A dialog that fails is said on the card, in words.
    fs.writeFileSync(path.join(dirs.log, 'break'), '');
    await other.locator('.save-btn').click();
    await other.locator('.job-saved.error').waitFor({ timeout: 20000 });
    const said = await other.locator('.job-saved.error').textContent();
    assert(said.startsWith('保存失败：') && said.includes('the dialog broke'), `failure on the card: ${said}`);
    assert((await page.locator('#status').getAttribute('class')).includes('error'), 'the status line shows the failure');
    await page.waitForFunction(() => !document.querySelector('.save-btn[disabled]'));
    fs.rmSync(path.join(dirs.log, 'break'));
  });

  await test('全部打包 waits for the batch to end, saying so, then packs every result and saves the archive', async () => {
    assert(await page.locator('#zip-all').isEnabled(), '全部打包 enabled');
    eq(await page.locator('#zip-note').textContent(), '', 'nothing to explain while it can be used');
    const release = holdJobs();
    await page.setInputFiles('#file-input', [{ name: '补充说明.txt', mimeType: 'text/plain', buffer: Buffer.from(TXT) }]);
    await page.locator('#jobs > li.state-running').waitFor({ timeout: 10000 });
    assert(await page.locator('#zip-all').isDisabled(), '全部打包 disabled while a job runs');
    eq(await page.locator('#zip-note').textContent(), '全部排完后才能打包', 'the reason beside it');
    eq(await page.locator('#zip-all').getAttribute('aria-describedby'), 'zip-note', 'the reason is the button\'s description');
    release();
    await until('the added file to finish', settled, 200000, 200);
    assert(await page.locator('#zip-all').isEnabled(), '全部打包 enabled once the batch ended');
    eq(await page.locator('#zip-note').isHidden(), true, 'the reason is gone');
    await page.locator('#zip-all').click();
    await page.waitForFunction(() => document.getElementById('status').classList.contains('ok')
      && document.getElementById('status').textContent.includes('打包保存到'), null, { timeout: 30000 });
    const zips = fs.readdirSync(dirs.saves).filter((n) => /^Plumeth批量排版_\d{8}_\d{6}\.zip$/.test(n));
    eq(zips.length, 1, 'archives saved');
    const zip = fs.readFileSync(path.join(dirs.saves, zips[0]));
    assert(zip.subarray(0, 2).toString() === 'PK', 'archive is a ZIP');
    const done = await page.locator('#jobs > li.state-done .job-name').allTextContents();
    eq(done.length, 5, 'results in the list');
    for (const n of done) assert(zip.includes(Buffer.from(n, 'utf8')), `archive holds ${n}`);
    assert((await page.locator('#status').textContent()).includes(path.join(dirs.saves, zips[0])), 'status names the archive');
    const call = zenityCalls().pop() || [];
    for (const x of [`--filename=${zips[0]}`, '--file-filter=ZIP 压缩包 | *.zip']) {
      assert(call.includes(x), `zenity called with ${x}: ${call.join(' ')}`);
    }
    await page.locator('#jobs > li .job-saved .path').first().scrollIntoViewIfNeeded();
    await shot('05-saved.png');
  });

  await test('打开输出文件夹 asks the desktop to open the results folder', async () => {
    await page.locator('#open-output').click();
    const args = await until('xdg-open to be called', () => {
      try { return fs.readFileSync(path.join(dirs.log, 'xdg-open.args'), 'utf8').trim(); } catch (e) { return null; }
    }, 10000);
    eq(args, OUTPUT_DIR, 'folder opened');
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('已打开输出文件夹'));
  });

  await test('pings go out every 5 seconds, also while jobs run', async () => {
    const pingTimes = () => requests.filter((r) => new URL(r.url).pathname === '/api/ping').map((r) => r.t);
    await until('four pings', () => pingTimes().length >= 4, 30000, 250);
    const times = pingTimes();
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    const sorted = gaps.slice().sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    assert(median > 4500 && median < 5500, `median gap ${median} ms`);
    assert(Math.max(...gaps) < 8000, `longest gap ${Math.max(...gaps)} ms`);
  });

  await test('清空列表 empties the list', async () => {
    await page.locator('#clear-list').click();
    eq(await page.locator('#jobs > li').count(), 0, 'jobs after clearing');
    assert(await page.locator('#empty').isVisible(), 'the guide is back');
    assert(await page.locator('#zip-all').isDisabled(), '全部打包 disabled again');
  });

  await test('a standard notice: the preview draws the elements of an official document as they print', async () => {
    await pasteOnPage(page, NOTICE);
    await page.locator('#paste-go').click();
    await until('the notice to finish', async () => (await page.locator('#jobs > li').count()) === 1 && settled(), 200000, 200);
    const card = page.locator('#jobs > li').last();
    eq(await card.getAttribute('data-state'), 'done', 'notice job state');
    const roles = await card.locator('.paper .pv').evaluateAll((ps) => ps.map((p) => `${p.dataset.role}:${p.textContent}`));
    for (const want of ['letterhead:江城市人民政府文件', 'docnumber:江政发〔2024〕12号', 'title:关于做好2024年防汛工作的通知',
      'addressee:各区人民政府，市政府各部门：', 'attachnote:附件：防汛工作责任表', 'signature:江城市人民政府',
      'date:2024年3月1日', 'note:（此件公开发布）', 'copyto:抄送：市委办公室，市人大常委会办公室。']) {
      assert(roles.includes(want), `preview line ${want} in ${roles.join(' | ')}`);
    }
    assert(roles.some((r) => r.startsWith('imprint:江城市人民政府办公室')), `the imprint line in ${roles.join(' | ')}`);
    const style = (role, props) => card.locator(`.paper .pv[data-role=${role}]`).first().evaluate((p, names) => {
      const cs = getComputedStyle(p);
      return names.map((n) => cs.getPropertyValue(n)).join(' ');
    }, props);
    eq(await style('letterhead', ['color', 'text-align']), 'rgb(212, 0, 0) center', 'letterhead red and centred');
    eq(await style('docnumber', ['border-bottom-color', 'border-bottom-style']), 'rgb(212, 0, 0) solid', 'red rule under the number');
    eq(await style('addressee', ['text-indent']), '0px', 'addressee flush left');
    eq(await style('date', ['text-align']), 'right', 'date at the right');
    eq(await style('signature', ['text-align']), 'right', 'signature over the date at the right');
    const [lhSize, bodySize] = [await style('letterhead', ['font-size']), await style('body', ['font-size'])];
    assert(parseFloat(lhSize) > 1.5 * parseFloat(bodySize), `the letterhead is larger than the body (${lhSize}, ${bodySize})`);
    await card.locator('.paper .pv[data-role=letterhead]').scrollIntoViewIfNeeded();
    await shot('05b-notice.png');
    await page.locator('#clear-list').click();
    eq(await page.locator('#jobs > li').count(), 0, 'jobs after clearing again');
  });

  await test('the page never asks any other origin', async () => {
    eq(foreign.length, 0, `foreign requests ${foreign.join(', ')}`);
    assert(requests.length > 10, 'requests were observed');
  });

  await test('the page raised no script errors', async () => {
    eq(pageErrors.length, 0, `errors: ${pageErrors.join(' | ')}`);
  });

  await test('with no links file (the "default" answer) the page has no banner and no links, and works', async () => {
    const second = await startProgram({ HOME: dirs.home2, TMPDIR: dirs.tmp2, E2E_FAKE_LOG: dirs.log2 });
    const own = new URL(second.url).origin;
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
    const elsewhere = [];
    await ctx.route('**/*', (route) => {
      if (route.request().url().startsWith(own + '/')) return route.continue();
      elsewhere.push(route.request().url());
      return route.abort();
    });
    const p2 = await ctx.newPage();
    const errors = [];
    p2.on('pageerror', (e) => errors.push(String(e)));
    try {
      const config = p2.waitForResponse((r) => r.url().endsWith('/api/config'));
      const update = p2.waitForResponse((r) => r.url().endsWith('/api/update'));
      await p2.goto(second.url);
      eq((await (await config).json()).source, 'default', 'links answer');
      eq((await (await update).json()).update, false, 'update answer');
      await p2.waitForFunction(() => document.getElementById('app-version').textContent.includes('1.0.0'));
      await p2.waitForFunction(() => document.getElementById('conn').classList.contains('ok'), null, { timeout: 15000 });
      assert(await p2.locator('#update-banner').isHidden(), 'no update banner');
      assert(await p2.locator('#links').isHidden(), 'no links');
      await p2.locator('#paste-text').fill(PASTE);
      await p2.locator('#paste-go').click();
      await p2.locator('#jobs > li.state-done').waitFor({ timeout: 200000 });
      eq(await p2.locator('#jobs > li.state-done .pv[data-role=title]').textContent(), PASTE_TITLE, 'title of the result');
      eq(elsewhere.length, 0, `requests elsewhere: ${elsewhere.join(', ')}`);
      eq(errors.length, 0, `errors: ${errors.join(' | ')}`);
    } finally {
      await ctx.close();
      second.proc.kill('SIGTERM');
    }
  });

  await test('设置: the missing-font notice, the panel, a switch that changes the next result, 恢复默认, a damaged file', async () => {
    // A font made here: DejaVu Sans renamed 仿宋, the only font fontconfig is given. The house fonts
    // are then all missing, and 仿宋 is an installed preset of the body role.
    const made = spawnSync('/usr/bin/python3', ['-c', [
      'import sys',
      'from fontTools.ttLib import TTFont',
      'f = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")',
      'names = f["name"]',
      // Only the Windows (Unicode) records: the Macintosh ones cannot hold Chinese.
      'names.names = [r for r in names.names if r.platformID == 3 and r.nameID not in (1, 4, 16, 17)]',
      'for i in (1, 4): names.setName("仿宋", i, 3, 1, 0x804); names.setName("仿宋", i, 3, 1, 0x409)',
      'f.save(sys.argv[1])',
    ].join('\n'), path.join(dirs.fonts, 'fangsong.ttf')], { encoding: 'utf8' });
    eq(made.status, 0, `making the font: ${made.stderr}`);
    const conf = path.join(dirs.fonts, 'fonts.conf');
    fs.writeFileSync(conf, `<?xml version="1.0"?>\n<fontconfig><dir>${dirs.fonts}</dir><cachedir>${path.join(dirs.fonts, 'cache')}</cachedir></fontconfig>\n`);
    const third = await startProgram({ HOME: dirs.home3, TMPDIR: dirs.tmp3, E2E_FAKE_LOG: dirs.log3, FONTCONFIG_FILE: conf });
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' });
    const p3 = await ctx.newPage();
    const errors = [];
    p3.on('pageerror', (e) => errors.push(String(e)));
    const saved = path.join(dirs.home3, '.plumeth', 'profile.json');
    const readSaved = () => { try { return fs.readFileSync(saved, 'utf8'); } catch (e) { return null; } };
    const snap = (name) => p3.screenshot({ path: path.join(SHOTS, name) });
    const pasteAndWait = async (text) => {
      const before = await p3.locator('#jobs > li').count();
      await p3.locator('#paste-text').fill(text);
      await p3.locator('#paste-go').click();
      await until('the pasted text to finish', async () => (await p3.locator('#jobs > li.state-done, #jobs > li.state-failed').count()) === before + 1, 200000, 200);
      return p3.locator('#jobs > li').last();
    };
    const ASCII = '关于规范标点的通知\n各单位：\n现将有关事项通知如下:"测试"(一)...';
    try {
      await p3.goto(third.url);

      // The notice: which fonts, that the result still names them, a switch to the installed 仿宋.
      const notice = p3.locator('#font-notice');
      await notice.waitFor({ state: 'visible', timeout: 15000 });
      const said = await notice.textContent();
      for (const f of ['仿宋_GB2312', '方正小标宋简体', '黑体', '楷体_GB2312']) assert(said.includes(f), `notice names ${f}: ${said}`);
      assert(said.includes('排版结果仍然使用它们'), 'notice says the result still names them');
      eq(await notice.locator('.fonts-switch').count(), 1, 'one font has an installed alternative');
      eq(await notice.locator('.fonts-switch').getAttribute('data-font'), '仿宋_GB2312', 'the switch is for the body font');
      eq(await notice.locator('.fonts-switch').getAttribute('data-to'), '仿宋', 'to the font made for the test');
      await snap('07-font-notice.png');

      // The panel, opened from the keyboard.
      await p3.locator('#settings-open').focus();
      await p3.keyboard.press('Enter');
      const dialog = p3.locator('#settings');
      await dialog.waitFor({ state: 'visible', timeout: 5000 });
      const labels = await dialog.locator('.row-label').allTextContents();
      for (const l of ['正文', '标题', '一级标题', '页码', '正文行距', '上边距', '页码位置', 'Word 文档也用 A4 纸', '英文字体',
        '文本空行处理', '表格排版', '标点符号规范', '附件识别', '大纲级别', '左缩进', '页脚距页面底边']) {
        assert(labels.includes(l), `the panel offers ${l}: ${labels.join(',')}`);
      }
      // Keys of later profile additions appear when the defaults hold them.
      const defaults = (await (await p3.request.get(third.url + 'api/profile')).json()).defaults;
      for (const [key, l] of [['recognize_official_elements', '公文要素'], ['chars_per_line', '每行字数'], ['page_number_inset_chars', '页码离边']]) {
        eq(labels.includes(l), key in defaults, `${l} shown exactly when the defaults hold ${key}`);
      }
      eq(await dialog.locator('#set-body_font').inputValue(), '仿宋_GB2312', 'body font shown');
      eq(await dialog.locator('#set-body_size').inputValue(), '16', 'body size shown');
      eq(await dialog.locator('.row[data-role=body] select.size-name option:checked').textContent(), '三号 (16pt)', 'size by its name');
      eq(await dialog.locator('#set-page_number_align').inputValue(), '奇偶分页', 'page-number mode shown');
      for (let i = 0; i < 12; i++) {
        await p3.keyboard.press('Tab');
        assert(await p3.evaluate(() => !!document.activeElement.closest('#settings')), 'Tab stays in the panel');
      }
      await snap('08-settings-panel.png');
      // The options a clerk would not understand at once have a hint of one line under them, read out
      // with the control; the panel holds at every size.
      const HINTED = ['force_a4', 'page_number_align', 'table_auto_col_width', 'table_smart_align', 'normalize_punctuation'];
      const hintsOnOneLine = async (vp) => {
        const hints = await p3.evaluate((keys) => keys.map((k) => {
          const hint = document.getElementById(`set-${k}-hint`);
          const field = document.getElementById(`set-${k}`);
          if (!hint || !field) return { k, missing: true };
          const lh = parseFloat(getComputedStyle(hint).lineHeight);
          return { k, lines: Math.round(hint.getBoundingClientRect().height / lh), text: hint.textContent,
            described: (field.getAttribute('aria-describedby') || '').split(' ').includes(hint.id) };
        }), HINTED);
        for (const hint of hints) {
          assert(!hint.missing, `${hint.k} has a hint`);
          eq(hint.lines, 1, `${vp ? vp.name + ': ' : ''}lines of the hint of ${hint.k} (${hint.text})`);
          assert(hint.described, `${hint.k}'s control is described by its hint`);
        }
      };
      await hintsOnOneLine(null);
      await checkAtEverySize(p3, '17-settings', { scope: '#settings', prepare: hintsOnOneLine });

      // 标点符号规范 on, by keyboard: saved at once.
      await dialog.locator('#set-normalize_punctuation').focus();
      await p3.keyboard.press('Space');
      await p3.waitForFunction(() => document.getElementById('settings-status').classList.contains('ok'));
      eq(readSaved(), '{"normalize_punctuation": true}\n', 'saved file after the switch');
      // A size out of range is refused, named, and nothing is written.
      await dialog.locator('#set-body_size').fill('100');
      await dialog.locator('#set-body_size').press('Enter');
      await dialog.locator('#set-body_size').blur();
      await p3.waitForFunction(() => document.getElementById('settings-status').classList.contains('error'));
      assert((await p3.locator('#settings-status').textContent()).includes('body_size'), 'the error names the key');
      eq(await dialog.locator('#set-body_size').getAttribute('aria-invalid'), 'true', 'the field is marked');
      eq(readSaved(), '{"normalize_punctuation": true}\n', 'nothing written for a bad value');
      await dialog.locator('.settings-body').evaluate((b) => { b.scrollTop = b.scrollHeight; });
      await snap('09-settings-error.png');
      await dialog.locator('#set-body_size').fill('16');
      await dialog.locator('#set-body_size').blur();
      await p3.waitForFunction(() => document.getElementById('settings-status').classList.contains('ok'));
      await p3.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden', timeout: 5000 });
      eq(await p3.locator('#settings-changed').textContent(), '已改 1 项', 'the button counts the changes');

      // The next result has Chinese punctuation and says it used changed settings.
      const card = await pasteAndWait(ASCII);
      eq(await card.getAttribute('data-state'), 'done', 'job state');
      eq(await card.locator('.pv').nth(2).textContent(), '现将有关事项通知如下：“测试”（一）……', 'punctuation normalised');
      assert((await card.locator('.job-custom').textContent()).includes('自定义设置'), 'the card says so');
      // Which setting differed, on a click (and on hover, as the summary's title).
      const custom = card.locator('details.job-custom');
      eq(await custom.locator('summary').textContent(), '按自定义设置排版（1 项与默认不同）', 'the count');
      eq(await custom.locator('summary').getAttribute('title'), '标点符号规范：开（默认 关）', 'the hover text');
      await custom.locator('summary').click();
      eq(JSON.stringify(await custom.locator('.custom-list li').allTextContents()), '["标点符号规范：开（默认 关）"]', 'the list on a click');
      await snap('10-custom-result.png');

      // One click on the notice's switch.
      await notice.locator('.fonts-switch').click();
      await until('the body font to be saved', () => (readSaved() || '').includes('"body_font": "仿宋"'), 10000);
      await p3.waitForFunction(() => !document.getElementById('font-notice').textContent.includes('仿宋_GB2312'));

      // 恢复默认: it asks first; 取消 keeps everything.
      await p3.locator('#settings-open').click();
      await dialog.waitFor({ state: 'visible', timeout: 5000 });
      eq(await dialog.locator('#set-body_font').inputValue(), '仿宋', 'switched font shown in the panel');
      assert(await dialog.locator('.font-missing[data-key=body_font]').isHidden(), 'the switched font is installed');
      assert(await dialog.locator('.font-missing[data-key=title_font]').isVisible(), 'the title font is still missing');
      const before = readSaved();
      eq(before, '{"body_font": "仿宋", "normalize_punctuation": true}\n', 'saved file before 恢复默认');
      await dialog.locator('#settings-reset').click();
      eq(await dialog.locator('#reset-question').textContent(), '把改过的 2 项设置全部恢复为默认？', 'the question');
      await snap('18-reset-question.png');
      await dialog.locator('#reset-no').click();
      assert(await dialog.locator('#reset-confirm').isHidden(), 'the question is gone');
      eq(readSaved(), before, 'nothing changed by 取消');
      eq(await dialog.locator('#set-normalize_punctuation').isChecked(), true, 'switch still on');
      // Asked again and confirmed: the defaults, and 撤销 brings the two settings back, once.
      await dialog.locator('#settings-reset').click();
      await dialog.locator('#reset-yes').click();
      await p3.waitForFunction(() => document.getElementById('settings-status').textContent.includes('已恢复默认'));
      eq(readSaved(), '{}\n', 'saved file after 恢复默认');
      assert(await dialog.locator('#settings-reset').isDisabled(), 'nothing left to restore');
      await dialog.locator('#settings-undo').click();
      await p3.waitForFunction(() => document.getElementById('settings-status').textContent.includes('已撤销恢复默认'));
      eq(readSaved(), before, 'saved file after 撤销');
      eq(await dialog.locator('#set-normalize_punctuation').isChecked(), true, 'switch on again');
      eq(await dialog.locator('#set-body_font').inputValue(), '仿宋', 'body font back to the chosen one');
      assert(await dialog.locator('#settings-undo').isHidden(), '撤销 is offered once');
      await dialog.locator('#settings-reset').click();
      await dialog.locator('#reset-yes').click();
      await p3.waitForFunction(() => document.getElementById('settings-status').textContent.includes('已恢复默认'));
      eq(readSaved(), '{}\n', 'saved file after 恢复默认 again');
      eq(await dialog.locator('#set-normalize_punctuation').isChecked(), false, 'switch back off');
      eq(await dialog.locator('#set-body_font').inputValue(), '仿宋_GB2312', 'body font back');
      eq(await dialog.locator('.row.changed').count(), 0, 'no row marked changed');
      await dialog.locator('#settings-done').click();
      assert(await p3.locator('#settings-changed').isHidden(), 'no change count');
      await p3.locator('#settings-open').click();
      assert(await dialog.locator('#settings-undo').isVisible(), '撤销 still offered when the panel is opened again');
      await dialog.locator('#settings-done').click();

      // The closed font notice stays closed after a reload, until another set of fonts is missing
      // (here: an English font the machine lacks), and is closed again for the set it last showed.
      await notice.waitFor({ state: 'visible', timeout: 5000 });
      await notice.locator('.fonts-close').click();
      assert(await notice.isHidden(), 'the notice closes');
      await p3.reload();
      await p3.waitForFunction(() => document.getElementById('conn').classList.contains('ok'), null, { timeout: 15000 });
      await p3.waitForTimeout(500);
      assert(await notice.isHidden(), 'still closed after a reload');
      await p3.locator('#settings-open').click();
      await dialog.locator('#set-use_custom_english_font').check();
      await p3.waitForFunction(() => document.getElementById('settings-status').textContent.includes('已保存“单独设置英文字体”'));
      await dialog.locator('#settings-done').click();
      await notice.waitFor({ state: 'visible', timeout: 5000 });
      assert((await notice.textContent()).includes('Times New Roman'), 'the notice names the new missing font');
      await p3.locator('#settings-open').click();
      await dialog.locator('#set-use_custom_english_font').uncheck();
      await p3.waitForFunction(() => document.getElementById('settings-status').textContent.includes('已保存“单独设置英文字体”'));
      await dialog.locator('#settings-done').click();
      eq(readSaved(), '{}\n', 'defaults again');
      assert(await notice.isHidden(), 'the set closed before is not shown again');

      // A damaged saved file: defaults, a warning naming it, the file untouched.
      fs.writeFileSync(saved, '{"normalize_punctuation": tr');
      await p3.reload();
      await p3.locator('#profile-warning').waitFor({ state: 'visible', timeout: 10000 });
      assert((await p3.locator('#profile-warning').textContent()).includes(saved), 'the warning names the file');
      const plain = await pasteAndWait(ASCII);
      eq(await plain.locator('.pv').nth(2).textContent(), '现将有关事项通知如下:"测试"(一)...', 'defaults used');
      eq(await plain.locator('.job-custom').count(), 0, 'no custom-settings line');
      eq(readSaved(), '{"normalize_punctuation": tr', 'damaged file left alone');
      await snap('11-damaged-profile.png');
      eq(errors.length, 0, `errors: ${errors.join(' | ')}`);
    } finally {
      await ctx.close();
      third.proc.kill('SIGTERM');
    }
  });

  await test('when the program ends, the page says so', async () => {
    main.proc.kill('SIGTERM');
    await until('the program to end', () => main.exit, 10000);
    await page.locator('#ended').waitFor({ state: 'visible', timeout: 20000 });
    eq(await page.locator('#ended-title').textContent(), '程序已结束', 'ended title');
    await shot('06-ended.png');
  });
} catch (e) {
  if (!(e instanceof Stop)) {
    failed++;
    console.log(`FAIL the run stopped: ${e && e.stack || e}`);
  }
} finally {
  await shutdown();
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
