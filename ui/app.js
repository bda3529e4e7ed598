/*
 * Plumeth · Quillfast: the application window's page.
 *
 * Plain script, no framework, no build step. It talks only to its own origin (the loopback service):
 *   GET  /api/ping          every 5 seconds for as long as the page is open (from a dedicated worker,
 *                           whose timers the browser does not throttle when the window is minimised)
 *   GET  /api/info          name and version for the footer
 *   GET  /api/update        the "new version" banner
 *   GET  /api/config        optional links from the vendor's links file, read from `config`:
 *                             links:  [{title, url}, ...]   shown in the top bar (name/text and href
 *                                                           are accepted for title and url)
 *                             notice: "text"                one line shown under the top bar
 *                           only http(s) addresses are shown; everything works when the answer is
 *                           the "default" one without a config
 *   POST /api/file?name=…   one file, raw bytes as the body
 *   POST /api/text          {"text": …}
 *   POST /api/save          {"path": …}
 *   POST /api/zip           {"paths": [...]}
 *   POST /api/open-output
 *   GET/POST /api/profile   the settings panel (settings.js); a result formatted with changed
 *                           settings carries custom_settings (how many keys differ) and says so,
 *                           listing them from the saved changes as they were when the job was sent
 *
 * The list shows each job as a card with its counts and preview, or (紧凑, and by itself for longer
 * lists) as one line that opens on demand; 只看失败 leaves only the failures and their retries.
 * 全部打包 waits until no job is queued or running, and the line beside it says why it waits.
 * A browser opens at most six connections to one host, and a job or a save dialog holds its connection
 * until it ends. So at most two jobs are in flight and at most one save dialog is open at a time; the
 * remaining connections stay free for the pings that keep the program alive.
 */
'use strict';

const PING_MS = 5000;
const PING_TIMEOUT_MS = 4000;

/* ---------------------------------------------------------------- ping worker */
function pingSignal() {
  if (typeof AbortSignal !== 'undefined' && typeof AbortSignal.timeout === 'function') {
    return AbortSignal.timeout(PING_TIMEOUT_MS);
  }
  const c = new AbortController();
  setTimeout(() => c.abort(), PING_TIMEOUT_MS);
  return c.signal;
}

// The same file runs as the page's script and as the ping worker.
if (typeof document === 'undefined') {
  const ping = async () => {
    let ok = false;
    try {
      const r = await fetch('/api/ping', { cache: 'no-store', signal: pingSignal() });
      ok = r.ok;
    } catch (e) {
      ok = false;
    }
    self.postMessage(ok);
  };
  ping();
  setInterval(ping, PING_MS);
} else {
  document.addEventListener('DOMContentLoaded', () => App.start());
}

/* ---------------------------------------------------------------- the page */
const App = (() => {
  const MAX_JOBS = 2;              // job requests in flight at once
  const ACCEPTED = ['.docx', '.doc', '.wps', '.txt', '.md'];
  const STATE_TEXT = { queued: '排队中', running: '排版中', done: '完成', failed: '失败' };
  const COMPACT_FROM = 6;          // lists this long are shown one line a job unless the user chose
  const VIEW_KEY = 'quillfast.listView';

  const jobs = [];                 // every job shown in the list, in order of arrival
  let nextId = 1;
  let running = 0;
  const batch = { serial: 0, total: 0, done: 0, ok: 0, failed: 0 };
  let viewChoice = null;           // 'compact' or 'detail' once the user picked one; null: by length
  let onlyFailed = false;
  let dialogOpen = false;          // a save dialog holds a connection; only one at a time
  let pingFailures = 0;
  let alive = null;
  let statusTimer = 0;
  let $ = {};

  /* -------------------------------------------------------------- helpers */
  function h(tag, attrs, ...children) {
    const node = document.createElement(tag);
    if (attrs) {
      for (const [k, v] of Object.entries(attrs)) {
        if (v === null || v === undefined || v === false) continue;
        if (k === 'class') node.className = v;
        else if (k === 'text') node.textContent = v;
        else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
        else node.setAttribute(k, v === true ? '' : String(v));
      }
    }
    for (const c of children.flat()) {
      if (c === null || c === undefined || c === false) continue;
      node.append(c instanceof Node ? c : document.createTextNode(String(c)));
    }
    return node;
  }

  function num(n) {
    return typeof n === 'number' && Number.isFinite(n) ? n.toLocaleString('zh-CN') : '—';
  }

  // Seconds to one decimal; a job quicker than that reads "< 0.1" rather than a bare zero.
  function secsText(s) {
    if (typeof s !== 'number' || !Number.isFinite(s) || s < 0) return '—';
    return s < 0.05 ? '< 0.1' : s.toFixed(1);
  }

  function extOf(name) {
    const i = name.lastIndexOf('.');
    return i > 0 ? name.slice(i).toLowerCase() : '';
  }

  function safeUrl(u) {
    if (typeof u !== 'string') return null;
    try {
      const url = new URL(u);
      return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  function isPlainObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function charCount(s) {
    return Array.from(s.replace(/\s+/g, '')).length;
  }

  // One JSON request to the service. Network failures and answers that are not JSON become
  // exceptions with a Chinese message; JSON answers (also those with status 500) are returned.
  async function api(path, options) {
    let res;
    try {
      res = await fetch(path, Object.assign({ cache: 'no-store' }, options || {}));
    } catch (e) {
      const err = new Error(alive === false
        ? '程序已结束，无法完成请求。'
        : '无法连接排版服务，请稍后重试。');
      err.network = true;
      throw err;
    }
    const text = await res.text();
    try {
      return JSON.parse(text);
    } catch (e) {
      throw new Error(`排版服务返回了无法识别的内容（HTTP ${res.status}）。`);
    }
  }

  function postJson(path, body) {
    return api(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: JSON.stringify(body),
    });
  }

  function say(text, kind) {
    clearTimeout(statusTimer);
    $.status.textContent = '';
    $.status.className = 'status' + (kind ? ' ' + kind : '');
    if (!text) return;
    $.status.append(h('span', { class: 'status-text', text }));
    $.status.append(h('button', {
      type: 'button', class: 'icon-btn', 'aria-label': '关闭提示', title: '关闭',
      onclick: () => say(''),
    }, '×'));
    if (kind !== 'error' && kind !== 'wait') statusTimer = setTimeout(() => say(''), 12000);
  }

  /* -------------------------------------------------------------- jobs */
  function addFiles(files) {
    const list = Array.from(files || []).filter((f) => f && typeof f.name === 'string');
    if (!list.length) return;
    const first = jobs.length;
    for (const f of list) enqueue({ kind: 'file', file: f, label: f.name });
    if (jobs[first]) jobs[first].el.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
    say(list.length === 1 ? `已添加 ${list[0].name}` : `已添加 ${list.length} 个文件`, 'info');
  }

  function addText(text) {
    const n = charCount(text);
    enqueue({ kind: 'text', text, label: `粘贴的文本（${num(n)} 字）` });
  }

  function isActive() {
    return jobs.some((j) => j.state === 'queued' || j.state === 'running');
  }

  function enqueue(request) {
    if (!isActive()) {
      batch.serial++;
      batch.total = 0; batch.done = 0; batch.ok = 0; batch.failed = 0;
    }
    // New files are shown as they come, whatever the filter; a retry of a failure stays in its view.
    if (!request.retried) onlyFailed = false;
    const job = Object.assign({
      id: nextId++, state: 'queued', result: null, started: 0, ended: 0,
      savedTo: null, saveError: null, batch: batch.serial, settings: null,
    }, request);
    jobs.push(job);
    batch.total++;
    job.el = renderJob(job);
    updateJob(job);
    $.jobs.append(job.el);
    refresh();
    pump();
  }

  function pump() {
    while (running < MAX_JOBS) {
      const job = jobs.find((j) => j.state === 'queued');
      if (!job) break;
      run(job);
    }
  }

  async function run(job) {
    running++;
    job.state = 'running';
    job.started = Date.now();
    job.settings = Settings.snapshot();
    updateJob(job);
    refresh();
    let result;
    try {
      if (job.kind === 'file') {
        result = await api('/api/file?name=' + encodeURIComponent(job.file.name), {
          method: 'POST',
          headers: { 'Content-Type': 'application/octet-stream' },
          body: job.file,
        });
      } else {
        result = await postJson('/api/text', { text: job.text });
      }
      if (!isPlainObject(result)) {
        result = { ok: false, error: '排版服务返回了无法识别的内容。' };
      }
    } catch (e) {
      let msg = e.message;
      if (e.network && job.kind === 'file' && alive !== false) {
        msg = '无法读取或发送这个文件。请确认文件仍在原来的位置、没有被其他程序占用，然后重试。';
      }
      result = { ok: false, error: msg };
    }
    running--;
    job.ended = Date.now();
    job.result = result;
    Settings.jobResult(result);
    job.state = result.ok === true ? 'done' : 'failed';
    if (jobs.includes(job)) {
      batch.done++;
      if (job.state === 'done') batch.ok++; else batch.failed++;
      updateJob(job);
      if (!isActive() && batch.total > 1) {
        say(`本批 ${batch.total} 个已处理完：成功 ${batch.ok} 个` +
            (batch.failed ? `，失败 ${batch.failed} 个` : '') + '。', batch.failed ? 'warn' : 'ok');
      }
    }
    refresh();
    pump();
  }

  // Sending the same file again helps after a time-out, a crash or a lost connection, not for a type
  // the program does not take.
  function retryHelps(job) {
    return job.kind !== 'file' || ACCEPTED.includes(extOf(job.file.name));
  }

  function retry(job) {
    if (job.state !== 'failed') return;
    const request = job.kind === 'file'
      ? { kind: 'file', file: job.file, label: job.file.name }
      : { kind: 'text', text: job.text, label: job.label };
    request.retried = true;
    removeJob(job);
    enqueue(request);
  }

  // Takes a job off the list; the running batch's counts forget it too.
  function removeJob(job) {
    const i = jobs.indexOf(job);
    if (i >= 0) jobs.splice(i, 1);
    if (job.el) job.el.remove();
    if (job.batch === batch.serial && job.state !== 'running') {
      batch.total = Math.max(0, batch.total - 1);
      if (job.state === 'done' || job.state === 'failed') {
        batch.done = Math.max(0, batch.done - 1);
        if (job.state === 'done') batch.ok = Math.max(0, batch.ok - 1); else batch.failed = Math.max(0, batch.failed - 1);
      }
    }
    refresh();
  }

  function clearList() {
    // Running jobs stay: their requests are in flight and their results still arrive.
    for (const job of jobs.slice()) {
      if (job.state !== 'running') removeJob(job);
    }
    batch.total = running; batch.done = 0; batch.ok = 0; batch.failed = 0;
    onlyFailed = false;
    say(running ? '已清空；正在排版的文件完成后仍会显示。' : '列表已清空。结果文件仍在输出文件夹中。', 'info');
    refresh();
  }

  /* -------------------------------------------------------------- rendering */
  function renderJob(job) {
    const li = h('li', { class: 'job', 'data-id': job.id });
    const bodyId = `job-body-${job.id}`;
    // In the compact list the body opens on demand.
    const toggle = h('button', {
      type: 'button', class: 'btn ghost small job-toggle', 'aria-expanded': 'false', 'aria-controls': bodyId,
      onclick: () => { job.expanded = !job.expanded; showExpanded(job); },
    });
    li.append(
      h('div', { class: 'job-head' },
        h('span', { class: 'job-icon', 'aria-hidden': 'true' }),
        h('div', { class: 'job-title' },
          h('h3', { class: 'job-name' }),
          h('p', { class: 'job-sub' })),
        h('p', { class: 'job-summary' }),
        h('span', { class: 'job-state' }),
        h('div', { class: 'job-actions' }),
        toggle),
      h('div', { class: 'job-body', id: bodyId }));
    return li;
  }

  function showExpanded(job) {
    const li = job.el;
    const name = li.querySelector('.job-name').textContent;
    li.classList.toggle('expanded', !!job.expanded);
    const toggle = li.querySelector('.job-toggle');
    toggle.setAttribute('aria-expanded', job.expanded ? 'true' : 'false');
    toggle.setAttribute('aria-label', `${job.expanded ? '收起' : '展开'} ${name} 的详情`);
    toggle.textContent = job.expanded ? '收起' : '详情';
  }

  // The compact line's words: the counts of a result, the reason of a failure.
  function summaryOf(job) {
    const r = job.result || {};
    if (job.state === 'done') {
      const s = isPlainObject(r.stats) ? r.stats : {};
      const parts = [];
      if (typeof s.pages === 'number') parts.push(`${num(s.pages)} 页`);
      if (typeof s.words === 'number') parts.push(`${num(s.words)} 字`);
      if (typeof r.custom_settings === 'number' && r.custom_settings > 0) parts.push('自定义设置');
      if (job.savedTo) parts.push('已保存');
      else if (job.saveError) parts.push('保存失败');
      return parts.join(' · ');
    }
    if (job.state === 'failed') return failureText(r);
    return '';
  }

  function failureText(r) {
    return typeof r.error === 'string' && r.error.trim() ? r.error : '排版失败，原因未知。';
  }

  function updateJob(job) {
    const li = job.el;
    li.dataset.state = job.state;
    li.className = 'job state-' + job.state;
    const r = job.result || {};
    const name = job.state === 'done' && typeof r.name === 'string' && r.name ? r.name : job.label;
    li.querySelector('.job-name').textContent = name;
    const sub = li.querySelector('.job-sub');
    sub.textContent = job.state === 'done' && job.kind === 'file' && name !== job.label
      ? `原文件 ${job.label}` : (job.kind === 'text' && job.state === 'done' ? job.label : '');
    sub.hidden = !sub.textContent;
    updateStateText(job);
    li.classList.toggle('retried', !!job.retried);
    const summary = li.querySelector('.job-summary');
    summary.textContent = summaryOf(job);
    summary.title = summary.textContent;
    showExpanded(job);

    const actions = li.querySelector('.job-actions');
    actions.textContent = '';
    if (job.state === 'done' && typeof r.out === 'string') {
      actions.append(h('button', {
        type: 'button', class: 'btn primary small save-btn', disabled: dialogOpen,
        'aria-label': `保存 ${name}`, onclick: () => saveResult(job),
      }, '保存'));
    } else if (job.state === 'failed' && retryHelps(job)) {
      actions.append(h('button', {
        type: 'button', class: 'btn small', 'aria-label': `重新排版 ${job.label}`,
        onclick: () => retry(job),
      }, '重试'));
    } else if (job.state === 'failed') {
      actions.append(h('button', {
        type: 'button', class: 'btn ghost small', 'aria-label': `从列表中移除 ${job.label}`,
        onclick: () => removeJob(job),
      }, '移除'));
    } else if (job.state === 'queued') {
      actions.append(h('button', {
        type: 'button', class: 'btn ghost small', 'aria-label': `取消排队 ${job.label}`,
        onclick: () => removeJob(job),
      }, '取消'));
    }

    const body = li.querySelector('.job-body');
    body.textContent = '';
    if (job.state === 'running') {
      body.append(h('div', { class: 'job-running', 'aria-hidden': 'true' }, h('span')));
    } else if (job.state === 'done') {
      if (typeof r.custom_settings === 'number' && r.custom_settings > 0) body.append(renderCustom(job, r.custom_settings));
      body.append(renderSaved(job), renderStats(r.stats), renderPreview(job));
    } else if (job.state === 'failed') {
      body.append(renderFailure(r));
    }
  }

  function updateStateText(job) {
    const node = job.el.querySelector('.job-state');
    let text = STATE_TEXT[job.state];
    if (job.state === 'running') {
      text += ` · ${Math.floor((Date.now() - job.started) / 1000)} 秒`;
    }
    node.textContent = text;
  }

  function renderSaved(job) {
    const box = h('p', { class: 'job-saved', role: 'status' });
    if (job.savedTo) {
      box.append(h('span', { class: 'saved-label' }, '已保存到'), ' ', h('span', { class: 'path', text: job.savedTo }));
    } else if (job.saveError) {
      box.classList.add('error');
      box.textContent = job.saveError;
    } else {
      box.hidden = true;
    }
    return box;
  }

  // Which settings differed, from the saved changes the job was sent with. When the service counted
  // another number (the settings changed while the job was sent), only the count is shown.
  function renderCustom(job, count) {
    const text = `按自定义设置排版（${count} 项与默认不同）`;
    const list = job.settings && Object.keys(job.settings).length === count ? Settings.describe(job.settings) : [];
    if (list.length !== count) return h('p', { class: 'job-custom', text });
    const details = h('details', { class: 'job-custom', open: !!job.customOpen });
    details.addEventListener('toggle', () => { job.customOpen = details.open; });
    details.append(
      h('summary', { title: list.map(([k, v, d]) => `${k}：${v}（默认 ${d}）`).join('\n') }, text),
      h('ul', { class: 'custom-list' }, list.map(([k, v, d]) => h('li', null,
        h('span', { class: 'custom-key', text: k }), `：${v}`, h('span', { class: 'custom-default', text: `（默认 ${d}）` })))));
    return details;
  }

  function renderStats(stats) {
    const s = isPlainObject(stats) ? stats : {};
    const items = [
      ['字数', num(s.words)], ['字符', num(s.chars)], ['段落', num(s.paras)], ['估计页数', num(s.pages)],
      ['一级标题', num(s.h1)], ['二级标题', num(s.h2)], ['用时', secsText(s.secs) + ' 秒'],
    ];
    return h('dl', { class: 'stats' },
      items.map(([k, v]) => h('div', { class: 'stat' }, h('dt', { text: k }), h('dd', { text: v }))));
  }

  // The roles the worker's preview gives (the engine's own, or read from fonts); each is styled as it prints.
  const PREVIEW_ROLES = ['title', 'subtitle', 'h1', 'h2', 'h3', 'h4', 'body', 'caption', 'attachment',
    'copynumber', 'classification', 'urgency', 'letterhead', 'docnumber', 'signatory', 'addressee', 'attachnote',
    'signature', 'date', 'note', 'copyto', 'imprint'];

  function renderPreview(job) {
    const r = job.result || {};
    const items = Array.isArray(r.preview) ? r.preview.filter(isPlainObject) : [];
    const stats = isPlainObject(r.stats) ? r.stats : {};
    // One or a few results show their pages at once; in a long batch the list stays short and each
    // preview opens on demand. Once shown, a preview keeps the state the user left it in.
    if (typeof job.previewOpen !== 'boolean') job.previewOpen = jobs.length <= 3;
    const details = h('details', { class: 'preview', open: job.previewOpen });
    details.addEventListener('toggle', () => { job.previewOpen = details.open; });
    details.append(h('summary', null, '排版预览'));
    const desk = h('div', { class: 'desk' });
    const paper = h('div', { class: 'paper', role: 'document', 'aria-label': '排版预览' });
    if (!items.length) {
      paper.classList.add('paper-empty');
      paper.append(h('p', { class: 'paper-note' },
        typeof stats.paras === 'number' ? '文档中没有正文段落。' : '结果已生成，但暂时无法预览；保存后可用 Word 或 WPS 打开查看。'));
    }
    for (const it of items) {
      const role = PREVIEW_ROLES.includes(it.role) ? it.role : 'body';
      const align = ['center', 'right', 'left'].includes(it.align) ? it.align : 'left';
      paper.append(h('p', { class: `pv pv-${role} pv-align-${align}`, 'data-role': role, 'data-align': align,
        text: typeof it.t === 'string' ? it.t : '' }));
    }
    if (items.length && typeof stats.paras === 'number' && stats.paras > items.length) {
      paper.append(h('p', { class: 'paper-more' }, `…… 预览显示前 ${items.length} 段，全文共 ${num(stats.paras)} 段`));
    }
    desk.append(paper);
    details.append(desk);
    return details;
  }

  function renderFailure(r) {
    const box = h('div', { class: 'failure' });
    const msg = failureText(r);
    box.append(h('p', { class: 'failure-msg', role: 'alert', text: msg }));
    let more = '';
    if (Array.isArray(r.logs) && r.logs.length) more = r.logs.map(String).join('\n');
    else if (typeof r.detail === 'string' && r.detail.trim()) more = r.detail;
    if (more) {
      const d = h('details', { class: 'failure-more' });
      d.append(h('summary', null, Array.isArray(r.logs) && r.logs.length ? '查看处理记录' : '查看详细信息'));
      d.append(h('pre', { text: more }));
      box.append(d);
    }
    return box;
  }

  function refresh() {
    const active = isActive();
    // While a batch runs, label and bar follow that batch; once all is done, they sum up the list.
    let done = batch.done;
    let count = batch.total;
    let failed = batch.failed;
    if (!active) {
      done = count = jobs.length;
      failed = jobs.filter((j) => j.state === 'failed').length;
    }
    if (!jobs.length) $.batchLabel.textContent = '排版任务';
    else if (active) $.batchLabel.textContent = `正在排版 ${done} / ${count}`;
    else $.batchLabel.textContent = `已完成 ${done} / ${count}` + (failed ? `（失败 ${failed}）` : '');
    const pct = count ? Math.round((done / count) * 100) : 0;
    $.progress.setAttribute('aria-valuemax', String(count));
    $.progress.setAttribute('aria-valuenow', String(done));
    $.progress.setAttribute('aria-valuetext', `${done} / ${count}`);
    $.progress.classList.toggle('active', active);
    $.progress.classList.toggle('has-failures', failed > 0);
    $.progressBar.style.width = pct + '%';

    document.body.classList.toggle('has-jobs', jobs.length > 0);
    $.empty.hidden = jobs.length > 0;
    $.clear.disabled = !jobs.some((j) => j.state !== 'running');
    const results = resultPaths().length;
    $.zip.disabled = dialogOpen || active || results < 2;
    const why = !$.zip.disabled ? ''
      : active ? '全部排完后才能打包'
      : dialogOpen ? '保存窗口关闭后才能打包'
      : results === 1 ? '只有 1 个结果，用它的“保存”即可'
      : jobs.length ? '没有排好的文档可打包' : '排好两个以上的文档后可以打包';
    // The line beside the button says it while there is a list; the button's tooltip always does.
    $.zipNote.textContent = jobs.length ? why : '';
    $.zip.title = why || '把所有排好的文档打成一个 ZIP 压缩包保存';
    for (const b of document.querySelectorAll('.save-btn')) b.disabled = dialogOpen;
    refreshView();
  }

  // The list's tools: 详细 or 紧凑, and 只看失败 while there are failures (or retries of them).
  function refreshView() {
    const failures = jobs.filter((j) => j.state === 'failed').length;
    if (onlyFailed && !failures && !jobs.some((j) => j.retried)) onlyFailed = false;
    const compact = viewChoice ? viewChoice === 'compact' : jobs.length >= COMPACT_FROM;
    $.listTools.hidden = !jobs.length;
    $.jobs.classList.toggle('compact', compact);
    $.viewCompact.setAttribute('aria-pressed', String(compact));
    $.viewDetail.setAttribute('aria-pressed', String(!compact));
    $.jobs.classList.toggle('only-failed', onlyFailed);
    $.onlyFailed.hidden = !failures && !onlyFailed;
    $.onlyFailed.setAttribute('aria-pressed', String(onlyFailed));
    $.onlyFailed.textContent = `只看失败（${failures}）`;
    $.onlyFailed.title = onlyFailed ? '再按一次显示全部' : '只显示排版失败的文档';
  }

  function chooseView(view) {
    viewChoice = view;
    try {
      window.localStorage.setItem(VIEW_KEY, view);
    } catch (e) { /* the choice holds for this page */ }
    refresh();
  }

  function resultPaths() {
    const seen = new Set();
    for (const j of jobs) {
      if (j.state === 'done' && j.result && typeof j.result.out === 'string') seen.add(j.result.out);
    }
    return Array.from(seen);
  }

  /* -------------------------------------------------------------- saving */
  // Opens the native save dialog for one file in the results folder. Answers the service's record,
  // or throws. Only one dialog at a time: it holds its connection until the user closes it.
  async function withDialog(fn) {
    if (dialogOpen) return;
    dialogOpen = true;
    refresh();
    say('请在弹出的保存窗口中选择保存位置……', 'wait');
    try {
      await fn();
    } finally {
      dialogOpen = false;
      refresh();
    }
  }

  function saveResult(job) {
    return withDialog(async () => {
      let r;
      try {
        r = await postJson('/api/save', { path: job.result.out });
      } catch (e) {
        r = { ok: false, error: e.message };
      }
      if (r && r.ok) {
        job.savedTo = String(r.saved);
        job.saveError = null;
        say(`已保存到 ${job.savedTo}`, 'ok');
      } else if (r && r.cancelled) {
        say('');
      } else {
        job.saveError = '保存失败：' + ((r && r.error) || '原因未知');
        say(job.saveError, 'error');
      }
      if (jobs.includes(job)) updateJob(job);
    });
  }

  function zipAll() {
    const paths = resultPaths();
    if (paths.length < 2) return;
    return withDialog(async () => {
      say(`正在打包 ${paths.length} 个文件……`, 'wait');
      let z;
      try {
        z = await postJson('/api/zip', { paths });
      } catch (e) {
        z = { ok: false, error: e.message };
      }
      if (!z || !z.ok || typeof z.zip !== 'string') {
        say('打包失败：' + ((z && z.error) || '原因未知'), 'error');
        return;
      }
      say('请在弹出的保存窗口中选择压缩包的保存位置……', 'wait');
      let r;
      try {
        r = await postJson('/api/save', { path: z.zip });
      } catch (e) {
        r = { ok: false, error: e.message };
      }
      if (r && r.ok) say(`已把 ${paths.length} 个文件打包保存到 ${r.saved}`, 'ok');
      else if (r && r.cancelled) say('');
      else say('保存压缩包失败：' + ((r && r.error) || '原因未知'), 'error');
    });
  }

  async function openOutput() {
    try {
      const r = await api('/api/open-output', { method: 'POST' });
      if (r && r.ok) say(`已打开输出文件夹：${r.dir}`, 'info');
      else say('无法打开输出文件夹：' + ((r && r.error) || '原因未知'), 'error');
    } catch (e) {
      say('无法打开输出文件夹：' + e.message, 'error');
    }
  }

  /* -------------------------------------------------------------- input */
  // Files from a drop, with dropped folders opened (only the supported types are taken from them).
  // Everything is read from the DataTransfer synchronously: it is emptied once the event is over.
  function filesFromDrop(dt) {
    const files = [];
    const dirs = [];
    const items = dt.items ? Array.from(dt.items) : [];
    if (items.length) {
      for (const it of items) {
        if (it.kind !== 'file') continue;
        const entry = typeof it.webkitGetAsEntry === 'function' ? it.webkitGetAsEntry() : null;
        if (entry && entry.isDirectory) dirs.push(entry);
        else {
          const f = it.getAsFile();
          if (f) files.push(f);
        }
      }
    } else {
      files.push(...Array.from(dt.files || []));
    }
    return { files, dirs };
  }

  function readDirectory(dir) {
    return new Promise((resolve) => {
      const out = [];
      const reader = dir.createReader();
      const next = () => reader.readEntries(async (entries) => {
        if (!entries.length) {
          resolve(out);
          return;
        }
        for (const e of entries) {
          if (e.isDirectory) out.push(...await readDirectory(e));
          else if (ACCEPTED.includes(extOf(e.name)) && !e.name.startsWith('~$')) {
            try {
              out.push(await new Promise((res, rej) => e.file(res, rej)));
            } catch (err) { /* unreadable file in a dropped folder: skipped */ }
          }
        }
        next();
      }, () => resolve(out));
      next();
    });
  }

  async function handleDrop(dt) {
    const { files, dirs } = filesFromDrop(dt);
    for (const d of dirs) {
      const found = await readDirectory(d);
      found.sort((a, b) => a.name.localeCompare(b.name, 'zh-CN'));
      files.push(...found);
    }
    if (files.length) addFiles(files);
    else if (dirs.length) say('拖入的文件夹里没有可排版的文件（.docx、.doc、.wps、.txt、.md）。', 'warn');
  }

  function hasFiles(e) {
    return e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files');
  }

  function setupDrop() {
    let depth = 0;
    const veil = (on) => {
      $.veil.hidden = !on;
      $.drop.classList.toggle('over', on);
    };
    // The whole window takes drops: a file dropped anywhere else would make the browser open it
    // and leave this page.
    window.addEventListener('dragenter', (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      depth++;
      veil(true);
    });
    window.addEventListener('dragover', (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
    });
    window.addEventListener('dragleave', (e) => {
      if (!hasFiles(e)) return;
      depth = Math.max(0, depth - 1);
      if (!depth) veil(false);
    });
    window.addEventListener('drop', (e) => {
      if (!hasFiles(e)) return;       // text dragged into the paste panel drops as usual
      e.preventDefault();
      depth = 0;
      veil(false);
      if (e.dataTransfer) handleDrop(e.dataTransfer);
    });
  }

  function updatePasteState() {
    const text = $.paste.value;
    const n = charCount(text);
    $.pasteCount.textContent = `${num(n)} 字`;
    $.pasteGo.disabled = !text.trim();
    $.pasteClear.disabled = !text;
  }

  function submitPaste() {
    const text = $.paste.value;
    if (!text.trim()) {
      $.paste.focus();
      return;
    }
    addText(text);
    jobs[jobs.length - 1].el.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
    $.paste.value = '';
    updatePasteState();
  }

  function insertIntoPaste(text) {
    const ta = $.paste;
    const start = ta.selectionStart ?? ta.value.length;
    const end = ta.selectionEnd ?? ta.value.length;
    ta.focus();
    ta.setRangeText(text, start, end, 'end');
    updatePasteState();
  }

  function isEditable(node) {
    return node instanceof HTMLElement &&
      (node.isContentEditable || node.tagName === 'TEXTAREA' ||
       (node.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'file', 'submit'].includes(node.type)));
  }

  function setupKeys() {
    document.addEventListener('keydown', (e) => {
      const mod = e.ctrlKey || e.metaKey;
      if (mod && !e.altKey && !e.shiftKey && (e.key === 'o' || e.key === 'O')) {
        e.preventDefault();
        $.file.click();
      } else if (mod && e.key === 'Enter' && e.target === $.paste) {
        e.preventDefault();
        submitPaste();
      }
    });
    // Ctrl+V anywhere on the page: text goes into the paste panel, copied files go to the queue.
    document.addEventListener('paste', (e) => {
      if (isEditable(e.target)) return;
      const cd = e.clipboardData;
      if (!cd) return;
      const files = Array.from(cd.files || []);
      if (files.length) {
        e.preventDefault();
        addFiles(files);
        return;
      }
      const text = cd.getData('text/plain');
      if (text) {
        e.preventDefault();
        insertIntoPaste(text);
      }
    });
  }

  /* -------------------------------------------------------------- around */
  function setAlive(ok) {
    if (ok) {
      pingFailures = 0;
      if (alive !== true) {
        alive = true;
        $.conn.textContent = '本机排版服务运行中';
        $.conn.className = 'conn ok';
        $.ended.hidden = true;
        document.body.classList.remove('ended-state');
      }
      return;
    }
    pingFailures++;
    if (pingFailures >= 2 && alive !== false) {
      alive = false;
      $.conn.textContent = '程序已结束';
      $.conn.className = 'conn down';
      $.ended.hidden = false;
      document.body.classList.add('ended-state');
    }
  }

  function startPing() {
    try {
      const w = new Worker('app.js');
      w.onmessage = (e) => setAlive(e.data === true);
      w.onerror = () => { w.terminate(); pingHere(); };
    } catch (e) {
      pingHere();
    }
  }

  // Fallback when no worker can be started: ping from the page itself.
  function pingHere() {
    const ping = async () => {
      let ok = false;
      try {
        const r = await fetch('/api/ping', { cache: 'no-store', signal: pingSignal() });
        ok = r.ok;
      } catch (e) {
        ok = false;
      }
      setAlive(ok);
    };
    ping();
    setInterval(ping, PING_MS);
  }

  async function loadInfo() {
    try {
      const info = await api('/api/info');
      if (isPlainObject(info)) {
        if (typeof info.name === 'string' && info.name) {
          $.appName.textContent = info.name;
          $.brandName.textContent = info.name;
          document.title = `公文一键排版 · ${info.name}`;
        }
        if (info.version !== undefined && info.version !== null) $.appVersion.textContent = '版本 ' + info.version;
      }
    } catch (e) { /* the footer keeps its built-in name */ }
  }

  async function loadUpdate() {
    try {
      const u = await api('/api/update');
      if (!isPlainObject(u) || u.update !== true) return;
      const latest = typeof u.latest === 'string' ? u.latest : JSON.stringify(u.latest);
      $.updateText.textContent = `发现新版本 ${latest}`;
      const url = safeUrl(u.url);
      if (url) {
        $.updateLink.href = url;
        $.updateLink.hidden = false;
      }
      $.update.hidden = false;
    } catch (e) { /* no banner */ }
  }

  async function loadConfig() {
    try {
      const c = await api('/api/config');
      if (!isPlainObject(c) || c.ok !== true || !isPlainObject(c.config)) return;
      const cfg = c.config;
      if (Array.isArray(cfg.links)) {
        const links = [];
        for (const l of cfg.links) {
          if (!isPlainObject(l)) continue;
          const title = [l.title, l.name, l.text].find((v) => typeof v === 'string' && v.trim());
          const url = safeUrl(l.url !== undefined ? l.url : l.href);
          if (title && url) links.push(h('a', { href: url, target: '_blank', rel: 'noopener noreferrer', text: title.trim() }));
          if (links.length >= 6) break;
        }
        if (links.length) {
          $.links.append(...links);
          $.links.hidden = false;
        }
      }
      if (typeof cfg.notice === 'string' && cfg.notice.trim()) {
        $.notice.textContent = cfg.notice.trim();
        $.notice.hidden = false;
      }
    } catch (e) { /* links are optional */ }
  }

  function start() {
    const id = (x) => document.getElementById(x);
    $ = {
      drop: id('dropzone'), file: id('file-input'), paste: id('paste-text'), pasteGo: id('paste-go'),
      pasteClear: id('paste-clear'), pasteCount: id('paste-count'), jobs: id('jobs'), empty: id('empty'),
      batchLabel: id('batch-label'), progress: id('batch-progress'),
      progressBar: document.querySelector('#batch-progress .progress-bar'),
      zip: id('zip-all'), openOut: id('open-output'), clear: id('clear-list'), status: id('status'),
      conn: id('conn'), ended: id('ended'), veil: id('drop-veil'), appName: id('app-name'),
      appVersion: id('app-version'), brandName: id('brand-name'), update: id('update-banner'),
      updateText: id('update-text'), updateLink: id('update-link'), links: id('links'), notice: id('notice'),
      zipNote: id('zip-note'), listTools: id('list-tools'), viewDetail: id('view-detail'),
      viewCompact: id('view-compact'), onlyFailed: id('only-failed'),
    };

    startPing();
    Settings.start({ api, postJson, h, say });

    $.drop.addEventListener('click', () => $.file.click());
    $.drop.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        $.file.click();
      }
    });
    $.file.addEventListener('change', () => {
      addFiles($.file.files);
      $.file.value = '';
    });
    setupDrop();
    setupKeys();

    $.paste.addEventListener('input', updatePasteState);
    $.pasteGo.addEventListener('click', submitPaste);
    $.pasteClear.addEventListener('click', () => {
      $.paste.value = '';
      updatePasteState();
      $.paste.focus();
    });
    $.zip.addEventListener('click', zipAll);
    $.viewDetail.addEventListener('click', () => chooseView('detail'));
    $.viewCompact.addEventListener('click', () => chooseView('compact'));
    $.onlyFailed.addEventListener('click', () => {
      onlyFailed = !onlyFailed;
      refresh();
      if (onlyFailed) {
        const first = jobs.find((j) => j.state === 'failed');
        if (first) first.el.scrollIntoView({ block: 'nearest' });
      }
    });
    try {
      const v = window.localStorage.getItem(VIEW_KEY);
      if (v === 'compact' || v === 'detail') viewChoice = v;
    } catch (e) { /* no stored choice */ }
    $.openOut.addEventListener('click', openOutput);
    $.clear.addEventListener('click', clearList);
    id('update-close').addEventListener('click', () => { $.update.hidden = true; });

    setInterval(() => {
      for (const j of jobs) if (j.state === 'running') updateStateText(j);
    }, 1000);

    updatePasteState();
    refresh();
    loadInfo();
    loadUpdate();
    loadConfig();
  }

  return { start };
})();
