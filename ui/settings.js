/*
 * Plumeth · Quillfast: the settings panel (设置) and the notes about the saved profile.
 *
 *   GET  /api/profile   {ok, defaults, saved, options, fonts, warning?}
 *   POST /api/profile   the whole set of changes -> {ok, saved} or {ok: false, error}
 *
 * The panel is drawn from the answer: every key of `defaults` gets a control of its kind (a switch,
 * a number with its range and unit, a font with the role's presets, a mode from its list), placed in
 * the group below that names it, or under 其他 when no group does, so keys added to the profile
 * later appear without changes here. Every change is saved at once as the set of keys that differ
 * from the defaults; the service checks it and says what is wrong.
 *
 * 恢复默认 asks first; once done, 撤销 saves the changes from before it again. The missing-font notice,
 * once closed, stays closed (across restarts, in localStorage) until the set of missing fonts changes.
 *
 * Loaded before app.js, which calls Settings.start(helpers) and Settings.jobResult(record), takes
 * Settings.snapshot() when it sends a job and shows Settings.describe(changes) on the job's card.
 */
'use strict';

const Settings = (() => {
  // Where each key goes; "font" rows pair a role's font with its size.
  const GROUPS = [
    { title: '字体与字号', rows: [
      ['font', 'title'], ['font', 'subtitle'], ['font', 'h1'], ['font', 'h2'], ['font', 'body'],
      ['font', 'attachment'], ['font', 'table_caption'], ['font', 'figure_caption'], ['font', 'page_number'],
      ['font', 'letterhead'], 'use_custom_english_font', 'english_font'] },
    { title: '行距与缩进', rows: ['line_spacing', 'title_line_spacing', 'subtitle_line_spacing',
      'chars_per_line', 'indent_flush_body', 'left_indent_cm', 'right_indent_cm'] },
    { title: '页面与页码', rows: ['margin_top', 'margin_bottom', 'margin_left', 'margin_right',
      'footer_distance', 'force_a4', 'page_number_align', 'page_number_inset_chars'] },
    { title: '识别与规范', rows: ['recognize_official_elements', 'normalize_punctuation',
      'enable_attachment_formatting', 'set_outline', 'blank_line_mode'] },
    { title: '表格排版', switch: 'enable_table_formatting', rows: ['enable_table_formatting',
      ['font', 'table_header'], ['font', 'table'], 'table_line_spacing', 'table_row_height_cm',
      'table_width_percent', 'table_border_size_pt', 'table_auto_col_width', 'table_header_bold',
      'table_smart_align', 'table_unified_borders'] },
  ];
  // One line under the options a clerk would not understand at once, saying what they do.
  const HINTS = {
    line_spacing: '固定值行距，公文正文的标准是 28 磅',
    chars_per_line: '正文每行排多少个字；0 表示不调整',
    indent_flush_body: '原文顶格书写的正文段落也首行缩进两字；关闭时保持顶格',
    left_indent_cm: '整段文字离左边距的距离（不是首行缩进），一般为 0',
    right_indent_cm: '整段文字离右边距的距离，一般为 0',
    footer_distance: '页码所在的页脚离纸张下边缘的距离',
    force_a4: 'Word 文档原来不是 A4 纸时也改成 A4；文本文件总是用 A4',
    page_number_align: '奇偶分页：单页页码在右、双页页码在左，适合双面打印',
    page_number_inset_chars: '单页码居右、双页码居左时离边的字数',
    blank_line_mode: '只用于 .txt 和 .md 文件',
    recognize_official_elements: '识别版头、发文字号、主送机关、落款、版记等公文要素',
    normalize_punctuation: '把中文句子里的英文标点改成中文标点，如 , : ( ) ... 改成 ，：（）……',
    enable_attachment_formatting: '识别“附件”标识并从新页开始',
    set_outline: '各级标题带大纲级别，便于在导航窗格中查看',
    use_custom_english_font: '英文和数字使用下面的英文字体',
    enable_table_formatting: '统一表格的边框、字体、行距和宽度；关闭时表格保持原样',
    table_line_spacing: '0 表示单倍行距',
    table_row_height_cm: '0 表示不设最小行高',
    table_width_percent: '表格占左右边距之间宽度的百分比',
    table_auto_col_width: '按各列文字多少分配列宽；关闭时由 Word 或 WPS 自动调整',
    table_smart_align: '表头、序号和合计居中，数字靠右，短文字居中，其余靠左',
    table_unified_borders: '所有单元格都用“边框粗细”所设的实线边框',
  };
  // Where a closed missing-font notice is remembered: the font names it listed.
  const FONTS_DISMISSED_KEY = 'quillfast.fontNoticeClosedFor';
  const ROLE_NAMES = {
    title: '标题', subtitle: '副标题', h1: '一级标题', h2: '二级标题', body: '正文', attachment: '附件标识',
    table_caption: '表格题注', figure_caption: '图片题注', page_number: '页码', table_header: '表头',
    table: '表格内容', english: '英文', letterhead: '发文机关标志',
  };

  let hub = null;           // helpers from app.js: api, postJson, h, say
  let profile = null;       // the last GET /api/profile answer
  let saved = {};           // the saved changes as the service last confirmed them
  let $ = {};
  let fontsDismissedMemory = null;   // when localStorage cannot be used
  let lastFocus = null;
  let undoReset = null;     // the changes from before the last 恢复默认, until it is undone or another change

  const own = (o, k) => Object.prototype.hasOwnProperty.call(o || {}, k);
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const label = (k) => (profile && isObj(profile.options.labels) && profile.options.labels[k]) || k;
  const value = (k) => (own(saved, k) ? saved[k] : profile.defaults[k]);
  const fieldId = (k) => `set-${k}`;
  const fmt = (n) => (Number.isInteger(n) ? String(n) : String(Math.round(n * 100) / 100));

  /* ------------------------------------------------------------ loading and saving */
  async function load() {
    let answer;
    try {
      answer = await hub.api('/api/profile');
    } catch (e) {
      return false;
    }
    if (!isObj(answer) || answer.ok !== true || !isObj(answer.defaults)) return false;
    answer.options = isObj(answer.options) ? answer.options : {};
    answer.fonts = isObj(answer.fonts) ? answer.fonts : {};
    profile = answer;
    saved = isObj(answer.saved) ? answer.saved : {};
    showWarning(typeof answer.warning === 'string' ? answer.warning : '');
    showChangedCount();
    showResetState();
    renderFontNotice();
    return true;
  }

  // Saves `next` as the whole set of changes; with `redraw`, the panel's controls are drawn again
  // from what was saved. Resolves to true when the service took it; the panel's status line says
  // so once everything is up to date.
  async function save(next, what, redraw) {
    status('正在保存……', '');
    let answer;
    try {
      answer = await hub.postJson('/api/profile', next);
    } catch (e) {
      status(e.message, 'error');
      return false;
    }
    if (!isObj(answer) || answer.ok !== true) {
      status((answer && typeof answer.error === 'string' && answer.error) || '设置未能保存。', 'error');
      return false;
    }
    saved = isObj(answer.saved) ? answer.saved : {};
    showWarning('');
    showChangedCount();
    showResetState();
    refreshMarks();
    // Which fonts are missing follows the settings.
    await load();
    if (redraw) renderForm(); else refreshMarks();
    status(what || '已保存，从下一个排版任务起生效。', 'ok');
    return true;
  }

  function changedWith(key, v) {
    const next = Object.assign({}, saved);
    if (JSON.stringify(v) === JSON.stringify(profile.defaults[key])) delete next[key]; else next[key] = v;
    return next;
  }

  async function commit(key, v, control) {
    forgetUndo();
    const ok = await save(changedWith(key, v), `已保存“${label(key)}”，从下一个排版任务起生效。`);
    if (control) {
      if (ok) control.removeAttribute('aria-invalid'); else control.setAttribute('aria-invalid', 'true');
    }
  }

  function status(text, kind) {
    if (!$.status) return;
    $.status.textContent = text;
    $.status.className = 'settings-status' + (kind ? ' ' + kind : '');
  }

  /* ------------------------------------------------------------ notes on the page */
  function showWarning(text) {
    for (const node of [$.warning, $.panelWarning]) {
      node.textContent = text;
      node.hidden = !text;
    }
  }

  function showChangedCount() {
    const n = Object.keys(saved).length;
    $.changed.textContent = n ? `已改 ${n} 项` : '';
    $.changed.hidden = !n;
  }

  // The fonts the settings use that this machine lacks, grouped by font name.
  function missingFonts() {
    const fonts = profile.fonts;
    const inUse = (key) => {
      if (key === 'english_font') return value('use_custom_english_font') === true;
      if (key === 'table_font' || key === 'table_header_font') return value('enable_table_formatting') === true;
      return true;
    };
    const byName = new Map();
    for (const [key, f] of Object.entries(fonts)) {
      if (!isObj(f) || f.installed !== false || typeof f.name !== 'string' || !inUse(key)) continue;
      if (!byName.has(f.name)) byName.set(f.name, []);
      byName.get(f.name).push({ key, alternatives: Array.isArray(f.alternatives) ? f.alternatives : [] });
    }
    return byName;
  }

  // The closed notice is remembered by the fonts it named: it comes back once another set is missing.
  function fontSetKey(missing) {
    return JSON.stringify(Array.from(missing.keys()).sort());
  }

  function fontsDismissedFor() {
    try {
      return window.localStorage.getItem(FONTS_DISMISSED_KEY);
    } catch (e) {
      return fontsDismissedMemory;
    }
  }

  function dismissFonts(key) {
    fontsDismissedMemory = key;
    try {
      window.localStorage.setItem(FONTS_DISMISSED_KEY, key);
    } catch (e) { /* remembered for this page only */ }
  }

  function renderFontNotice() {
    const box = $.fonts;
    box.textContent = '';
    const missing = missingFonts();
    const setKey = fontSetKey(missing);
    if (!missing.size || fontsDismissedFor() === setKey) {
      box.hidden = true;
      return;
    }
    const h = hub.h;
    const roleOf = (key) => ROLE_NAMES[key.replace(/_font$/, '')] || label(key);
    box.append(h('p', { class: 'fonts-lead' },
      '这台电脑没有安装以下字体。排版结果仍然使用它们，在装有这些字体的电脑上会正确显示；在这台电脑上打开时，Word 或 WPS 会暂用其他字体代替。'));
    const list = h('ul', { class: 'fonts-list' });
    for (const [name, uses] of missing) {
      const item = h('li', null, h('b', { text: name }), h('span', { class: 'fonts-roles', text: `（${uses.map((u) => roleOf(u.key)).join('、')}）` }));
      // One click switches every role using this font to the first installed preset they all offer.
      const alt = uses[0].alternatives.find((a) => uses.every((u) => u.alternatives.includes(a)))
        || uses[0].alternatives[0];
      if (alt) {
        const keys = uses.filter((u) => u.alternatives.includes(alt)).map((u) => u.key);
        item.append(h('button', {
          type: 'button', class: 'btn small fonts-switch', 'data-font': name, 'data-to': alt,
          'aria-label': `把 ${name} 改用本机已安装的 ${alt}`,
          onclick: async () => {
            forgetUndo();
            let next = Object.assign({}, saved);
            for (const k of keys) next = Object.assign(next, { [k]: alt });
            if (await save(next, `已改用“${alt}”。`, true)) {
              hub.say(`已把 ${name} 改用本机已安装的 ${alt}，从下一个排版任务起生效。`, 'ok');
            }
          },
        }, `改用“${alt}”`));
      }
      list.append(item);
    }
    box.append(list, h('button', {
      type: 'button', class: 'icon-btn fonts-close', 'aria-label': '关闭字体提示', title: '关闭；缺少的字体有变化时会再提示',
      onclick: () => { dismissFonts(setKey); box.hidden = true; },
    }, '×'));
    box.hidden = false;
  }

  /* ------------------------------------------------------------ the panel */
  function fontMissing(key) {
    const f = profile.fonts[key];
    return isObj(f) && f.installed === false;
  }

  function numberRange(key) {
    const r = isObj(profile.options.ranges) && isObj(profile.options.ranges[key]) ? profile.options.ranges[key] : {};
    return { min: typeof r.min === 'number' ? r.min : 0, max: typeof r.max === 'number' ? r.max : 1000,
      unit: typeof r.unit === 'string' ? r.unit : '', zero: r.zero === true, whole: r.whole === true };
  }

  function numberInput(key, extra) {
    const r = numberRange(key);
    const input = hub.h('input', Object.assign({
      type: 'number', id: fieldId(key), name: key, inputmode: 'decimal',
      min: r.zero ? 0 : r.min, max: r.max, step: r.whole ? 1 : 'any', value: fmt(value(key)),
      'aria-describedby': `${fieldId(key)}-range`,
    }, extra || {}));
    input.addEventListener('change', () => {
      const raw = input.value.trim();
      const n = Number(raw);
      if (raw === '' || !Number.isFinite(n)) {
        input.setAttribute('aria-invalid', 'true');
        status(`“${label(key)}”请填写数字。`, 'error');
        return;
      }
      commit(key, n, input);
    });
    return input;
  }

  function rangeText(key) {
    const r = numberRange(key);
    return `${r.zero ? '0 或 ' : ''}${fmt(r.min)}–${fmt(r.max)}`;
  }

  // A size: the traditional names with their points, and the number itself.
  function sizeControl(key) {
    const h = hub.h;
    const sizes = Array.isArray(profile.options.font_sizes) ? profile.options.font_sizes : [];
    const number = numberInput(key, { class: 'size-number', 'aria-label': `${label(key)}（磅）` });
    const select = h('select', { class: 'size-name', 'aria-label': `${label(key)}（字号名称）` },
      sizes.map(([name, pt]) => h('option', { value: String(pt), text: name })),
      h('option', { value: '', text: '其他字号' }));
    const sync = () => {
      const v = Number(number.value);
      select.value = sizes.some(([, pt]) => pt === v) ? String(v) : '';
    };
    sync();
    number.addEventListener('input', sync);
    select.addEventListener('change', () => {
      if (!select.value) { number.focus(); return; }
      number.value = select.value;
      commit(key, Number(select.value), number);
    });
    return h('span', { class: 'size-control' }, select, number,
      h('span', { class: 'unit', id: `${fieldId(key)}-range`, text: '磅' }));
  }

  function fontInput(key, role) {
    const h = hub.h;
    const presets = isObj(profile.options.preset_fonts) && Array.isArray(profile.options.preset_fonts[role])
      ? profile.options.preset_fonts[role] : [];
    const listId = `${fieldId(key)}-presets`;
    const input = h('input', { type: 'text', id: fieldId(key), name: key, list: listId, value: value(key),
      autocomplete: 'off', spellcheck: 'false', class: 'font-input' });
    input.addEventListener('change', () => {
      if (!input.value.trim()) {
        input.setAttribute('aria-invalid', 'true');
        status(`“${label(key)}”不能为空。`, 'error');
        return;
      }
      commit(key, input.value.trim(), input);
    });
    return h('span', { class: 'font-control' }, input,
      h('datalist', { id: listId }, presets.map((p) => h('option', { value: p }))),
      h('span', { class: 'font-missing', 'data-key': key, title: '这台电脑没有安装这个字体', text: '本机未安装',
        hidden: !fontMissing(key) }));
  }

  function control(key) {
    const h = hub.h;
    const def = profile.defaults[key];
    if (typeof def === 'boolean') {
      const box = h('input', { type: 'checkbox', id: fieldId(key), name: key, role: 'switch' });
      box.checked = value(key) === true;
      box.addEventListener('change', () => commit(key, box.checked, box));
      return box;
    }
    if (typeof def === 'number') {
      if (/_size$/.test(key)) return sizeControl(key);
      const r = numberRange(key);
      return h('span', { class: 'number-control' }, numberInput(key),
        h('span', { class: 'unit', id: `${fieldId(key)}-range`, text: `${r.unit}（${rangeText(key)}）` }));
    }
    const modes = key === 'page_number_align' ? profile.options.page_number_modes
      : key === 'blank_line_mode' ? profile.options.blank_line_modes : null;
    if (Array.isArray(modes)) {
      const select = h('select', { id: fieldId(key), name: key }, modes.map((m) => h('option', { value: m, text: m })));
      select.value = value(key);
      select.addEventListener('change', () => commit(key, select.value, select));
      return select;
    }
    if (/_font$/.test(key)) return fontInput(key, key.replace(/_font$/, ''));
    const input = h('input', { type: 'text', id: fieldId(key), name: key, value: String(value(key)) });
    input.addEventListener('change', () => commit(key, input.value, input));
    return input;
  }

  function row(key) {
    const h = hub.h;
    const isSwitch = typeof profile.defaults[key] === 'boolean';
    const hintId = `${fieldId(key)}-hint`;
    const hint = HINTS[key] ? h('span', { class: 'row-hint', id: hintId, text: HINTS[key] }) : null;
    const lab = h('label', { for: fieldId(key), class: 'row-label' }, label(key));
    const field = control(key);
    if (hint) {
      // The hint is read out with the control it explains.
      const target = field.id === fieldId(key) ? field : field.querySelector(`#${CSS.escape(fieldId(key))}`);
      if (target) target.setAttribute('aria-describedby', [target.getAttribute('aria-describedby'), hintId].filter(Boolean).join(' '));
    }
    const node = isSwitch
      ? h('div', { class: 'row switch-row', 'data-key': key }, field, h('span', { class: 'switch-text' }, lab, hint))
      : h('div', { class: 'row', 'data-key': key }, lab, h('span', { class: 'row-field' }, field, hint));
    return node;
  }

  function fontRow(role) {
    const h = hub.h;
    const fontKey = `${role}_font`;
    const sizeKey = `${role}_size`;
    const hasFont = own(profile.defaults, fontKey);
    const hasSize = own(profile.defaults, sizeKey);
    if (!hasFont && !hasSize) return null;
    return h('div', { class: 'row font-row', 'data-key': hasFont ? fontKey : sizeKey, 'data-role': role },
      h('label', { for: fieldId(hasFont ? fontKey : sizeKey), class: 'row-label' }, ROLE_NAMES[role] || role),
      h('span', { class: 'row-field' },
        // A size-only row keeps the font column empty, so its size lines up with the rows above.
        hasFont ? fontInput(fontKey, role) : h('span', { class: 'font-control font-spacer', 'aria-hidden': 'true' }),
        hasSize ? sizeControl(sizeKey) : null));
  }

  function renderForm() {
    if (!profile) return;
    const h = hub.h;
    const form = $.form;
    const focusedId = document.activeElement && form.contains(document.activeElement) ? document.activeElement.id : '';
    form.textContent = '';
    const placed = new Set();
    const groups = GROUPS.map((g) => ({ title: g.title, switch: g.switch, rows: g.rows }));
    // Keys no group names go under 其他, drawn by their kind.
    const rest = Object.keys(profile.defaults).filter((k) => !GROUPS.some((g) => g.rows.some((r) =>
      (Array.isArray(r) ? [`${r[1]}_font`, `${r[1]}_size`] : [r]).includes(k))));
    if (rest.length) groups.push({ title: '其他', rows: rest });
    for (const g of groups) {
      const rows = [];
      for (const r of g.rows) {
        if (Array.isArray(r)) {
          const node = fontRow(r[1]);
          if (node) rows.push(node);
          placed.add(`${r[1]}_font`).add(`${r[1]}_size`);
        } else if (own(profile.defaults, r) && !placed.has(r)) {
          rows.push(row(r));
          placed.add(r);
        }
      }
      if (!rows.length) continue;
      const set = h('fieldset', { class: 'group' }, h('legend', { text: g.title }), rows);
      if (g.switch && own(profile.defaults, g.switch)) {
        set.classList.toggle('stage-off', value(g.switch) !== true);
        set.dataset.switch = g.switch;
      }
      form.append(set);
    }
    refreshMarks();
    if (focusedId && document.getElementById(focusedId)) document.getElementById(focusedId).focus();
  }

  // Marks the rows whose value differs from the default, and dims the options of a stage that is off.
  function refreshMarks() {
    if (!profile) return;
    for (const r of $.form.querySelectorAll('.row')) {
      const keys = [r.dataset.key];
      if (r.dataset.role) keys.push(`${r.dataset.role}_size`, `${r.dataset.role}_font`);
      r.classList.toggle('changed', keys.some((k) => own(saved, k)));
    }
    for (const badge of $.form.querySelectorAll('.font-missing')) badge.hidden = !fontMissing(badge.dataset.key);
    for (const set of $.form.querySelectorAll('fieldset[data-switch]')) {
      set.classList.toggle('stage-off', value(set.dataset.switch) !== true);
    }
  }

  async function open() {
    lastFocus = document.activeElement;
    if (!profile) await load();
    if (!profile) {
      hub.say('无法读取设置，请稍后重试。', 'error');
      return;
    }
    // A 恢复默认 not yet undone can still be undone when the panel is opened again.
    if (undoReset) status(`刚才已恢复默认设置（${Object.keys(undoReset).length} 项），可以撤销。`, 'ok'); else status('', '');
    $.undo.hidden = !undoReset;
    endAsk(null);
    renderForm();
    if (typeof $.dialog.showModal === 'function') $.dialog.showModal(); else $.dialog.setAttribute('open', '');
    const first = $.form.querySelector('input, select');
    if (first) first.focus();
  }

  function close() {
    if ($.dialog.open) $.dialog.close();
  }

  /* ------------------------------------------------------------ 恢复默认 and its undo */
  function askReset() {
    const n = Object.keys(saved).length;
    if (!n) return;
    $.resetQuestion.textContent = `把改过的 ${n} 项设置全部恢复为默认？`;
    $.foot.hidden = true;
    $.confirm.hidden = false;
    $.resetNo.focus();
  }

  function endAsk(focus) {
    $.confirm.hidden = true;
    $.foot.hidden = false;
    if (focus) focus.focus();
  }

  async function reset() {
    const before = Object.assign({}, saved);
    endAsk($.reset);
    if (await save({}, `已恢复默认设置（${Object.keys(before).length} 项），从下一个排版任务起生效。`, true)) {
      undoReset = before;
      $.undo.hidden = false;
      $.undo.focus();
    }
    showResetState();
  }

  async function undo() {
    const before = undoReset;
    if (!before) return;
    if (await save(before, `已撤销恢复默认，改回原来的 ${Object.keys(before).length} 项设置。`, true)) {
      undoReset = null;
      $.undo.hidden = true;
      $.reset.focus();
    }
    showResetState();
  }

  function forgetUndo() {
    undoReset = null;
    $.undo.hidden = true;
  }

  // 恢复默认 is offered only when something differs from the defaults.
  function showResetState() {
    const n = Object.keys(saved).length;
    $.reset.disabled = !n;
    $.reset.title = n ? `把改过的 ${n} 项设置恢复为默认` : '现在用的就是默认设置';
  }

  /* ------------------------------------------------------------ what a card shows about its settings */
  // The saved changes as they are when a job is sent: its card can later say which ones it used.
  function snapshot() {
    return profile ? Object.assign({}, saved) : null;
  }

  function valueText(key, v) {
    if (typeof v === 'boolean') return v ? '开' : '关';
    if (typeof v === 'number') {
      const unit = numberRange(key).unit;
      const sizes = /_size$/.test(key) && Array.isArray(profile.options.font_sizes) ? profile.options.font_sizes : [];
      const named = sizes.find(([, pt]) => pt === v);
      const text = `${fmt(v)}${unit ? ' ' + unit : ''}`;
      return named ? `${text}（${String(named[0]).replace(/\s*\(.*$/, '')}）` : text;
    }
    return String(v);
  }

  // Each changed setting as [Chinese name, its value, the default's value], in the panel's order.
  function describe(changes) {
    if (!profile || !isObj(changes)) return [];
    return Object.keys(profile.defaults).filter((k) => own(changes, k))
      .map((k) => [label(k), valueText(k, changes[k]), valueText(k, profile.defaults[k])]);
  }

  /* ------------------------------------------------------------ hooks for app.js */
  function start(helpers) {
    hub = helpers;
    const id = (x) => document.getElementById(x);
    $ = {
      open: id('settings-open'), changed: id('settings-changed'), dialog: id('settings'), form: id('settings-form'),
      status: id('settings-status'), warning: id('profile-warning'), panelWarning: id('settings-warning'),
      fonts: id('font-notice'), reset: id('settings-reset'), undo: id('settings-undo'), foot: id('settings-foot'),
      confirm: id('reset-confirm'), resetQuestion: id('reset-question'), resetNo: id('reset-no'),
    };
    $.open.addEventListener('click', open);
    id('settings-close').addEventListener('click', close);
    id('settings-done').addEventListener('click', close);
    $.reset.addEventListener('click', askReset);
    id('reset-yes').addEventListener('click', reset);
    $.resetNo.addEventListener('click', () => endAsk($.reset));
    $.undo.addEventListener('click', undo);
    $.form.addEventListener('submit', (e) => e.preventDefault());
    $.dialog.addEventListener('close', () => { if (lastFocus && lastFocus.focus) lastFocus.focus(); });
    load();
  }

  // What a job's record says about the settings: a damaged saved file shows its warning.
  function jobResult(record) {
    if (isObj(record) && typeof record.profile_warning === 'string') showWarning(record.profile_warning);
  }

  return { start, jobResult, snapshot, describe };
})();
