'use strict';
// Headquarters' pages: the overview of every venue (polled every two
// seconds after a log-in), a venue's page and the weeks view. Every text
// from the network goes in as plain text (textContent); nothing is parsed
// as markup, and the charts are drawn here as SVG elements.
(function () {
  const prefersEnglish = (function () {
    const langs = navigator.languages && navigator.languages.length
      ? navigator.languages : [navigator.language || ''];
    return String(langs[0] || '').toLowerCase().startsWith('en');
  })();
  const T = prefersEnglish ? {
    title: 'Korvella chain overview', login: 'Log in to the chain overview', user: 'User name',
    password: 'Password', loginButton: 'Log in', logout: 'Log out',
    refused: 'Wrong user name or password.', wait: 'Too many attempts. Try again in {s} s.',
    failed: 'Headquarters cannot be reached. Try again.', live: 'Live',
    reconnecting: 'Reconnecting…', connecting: 'Connecting…',
    navOverview: 'Tonight', navWeeks: 'Weeks',
    venue: 'Venue', status: 'Status', rooms: 'Rooms', waiting: 'Waiting now',
    calls: 'Calls tonight', median: 'Median wait', p90: '90% waited at most',
    online: 'Online', offline: 'Offline', behind: 'Behind since {t}', since: 'since ', never: 'never seen',
    open: 'open', locked: 'locked', roomsOffline: 'offline',
    noCalls: 'none', oldest: 'longest ',
    fire: 'FIRE ALARM at {v}, raised at {t}', fireBadge: 'Fire alarm',
    fireTitle: 'FIRE ALARM: {v}',
    summary: '{n} venues, {on} online · {w} calls waiting · tonight since {d}: {c} calls',
    empty: 'No venue has reported yet.', noMatch: 'No venue matches “{q}”.',
    search: 'Search venues',
    note: 'Waits: from a guest\'s call until staff marked it read, for calls read tonight.',
    stale: 'Figures as of {t}', lastEvent: 'last event {t}', noEvent: 'no event yet',
    alerts: 'Alerts sent',
    back: '← All venues', tonight: 'Tonight (since {t})', hours: 'Calls per hour tonight',
    longest: 'Longest waits tonight', staff: 'Floor staff tonight', nights: 'The last 7 nights',
    room: 'Room', readAt: 'Read at', waited: 'Waited', who: 'Phone', taken: 'Calls taken',
    toTake: 'To take (median / 90%)', toFinish: 'To finish (median / 90%)',
    night: 'Night', late: 'Read after 10 min', peak: 'Rooms open at the peak', reads: 'Read',
    none: 'None yet.', noVenue: 'No such venue.', loadFailed: 'The figures cannot be read now.',
    weeksNight: 'Compare the night of', weeksLegend: 'Bars: median wait · red: more than 1.5 × the venue\'s 8-week median',
    slow: 'slow', download: 'Download a report (CSV)', from: 'From', to: 'To',
    downloadButton: 'Download', callsShort: '{n} calls',
    weekday: ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'],
  } : {
    title: 'Korvella 连锁总览', login: '登录连锁总览', user: '用户名', password: '密码',
    loginButton: '登录', logout: '退出登录', refused: '用户名或密码错误。',
    wait: '尝试次数过多，请 {s} 秒后再试。', failed: '无法连接总部服务，请重试。',
    live: '实时', reconnecting: '正在重新连接…', connecting: '正在连接…',
    navOverview: '今晚', navWeeks: '按周对比',
    venue: '门店', status: '状态', rooms: '包房', waiting: '当前等待',
    calls: '今晚呼叫', median: '等待中位数', p90: '90% 等待不超过',
    online: '已连接', offline: '已断开', behind: '数据滞后：自 {t} 起', since: '自 ', never: '从未连接',
    open: '已开', locked: '锁房', roomsOffline: '离线',
    noCalls: '无', oldest: '最久 ',
    fire: '火警：{v}，发生于 {t}', fireBadge: '火警', fireTitle: '火警：{v}',
    summary: '共 {n} 家门店，{on} 家已连接 · 等待中呼叫 {w} 个 · 今晚（{d} 起）呼叫 {c} 次',
    empty: '还没有门店上报。', noMatch: '没有门店名称含“{q}”。', search: '搜索门店',
    note: '等待时间：从客人呼叫到员工标记已读，统计今晚已读的呼叫。',
    stale: '数据停在 {t}', lastEvent: '最近事件 {t}', noEvent: '尚无事件',
    alerts: '已发送的提醒',
    back: '← 全部门店', tonight: '今晚（{t} 起）', hours: '今晚每小时呼叫',
    longest: '今晚等待最久', staff: '今晚楼面员工', nights: '最近 7 晚',
    room: '包房', readAt: '已读时间', waited: '等待', who: '手机', taken: '接单数',
    toTake: '接单用时（中位数 / 90%）', toFinish: '完成用时（中位数 / 90%）',
    night: '营业夜', late: '超过 10 分钟才已读', peak: '高峰已开包房', reads: '已读',
    none: '暂无。', noVenue: '没有这家门店。', loadFailed: '暂时无法读取数据。',
    weeksNight: '对比营业夜', weeksLegend: '柱：等待中位数 · 红色：超过该店 8 周中位数的 1.5 倍',
    slow: '偏慢', download: '下载报表（CSV）', from: '从', to: '到',
    downloadButton: '下载', callsShort: '{n} 次呼叫',
    weekday: ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六'],
  };
  document.documentElement.lang = prefersEnglish ? 'en' : 'zh';
  const $ = (id) => document.getElementById(id);
  const fill = (s, map) => s.replace(/\{(\w+)\}/g, (_, k) => String(map[k]));
  const texts = {
    title: T.title, 'login-title': T.login, 'user-label': T.user, 'password-label': T.password,
    'login-button': T.loginButton, logout: T.logout, empty: T.empty, note: T.note,
    'nav-overview': T.navOverview, 'nav-weeks': T.navWeeks, 'alerts-title': T.alerts,
    'h-venue': T.venue, 'h-status': T.status, 'h-rooms': T.rooms, 'h-waiting': T.waiting,
    'h-calls': T.calls, 'h-median': T.median, 'h-p90': T.p90,
    'venue-back': T.back, 'venue-hours-title': T.hours, 'venue-longest-title': T.longest,
    'venue-staff-title': T.staff, 'venue-nights-title': T.nights, 'vl-room': T.room,
    'vl-at': T.readAt, 'vl-wait': T.waited, 'vs-who': T.who, 'vs-taken': T.taken,
    'vs-take': T.toTake, 'vs-finish': T.toFinish, 'vn-night': T.night, 'vn-calls': T.calls,
    'vn-median': T.median, 'vn-p90': T.p90, 'vn-late': T.late, 'vn-peak': T.peak,
    'weeks-night-label': T.weeksNight, 'weeks-legend': T.weeksLegend,
    'download-title': T.download, 'download-from-label': T.from, 'download-to-label': T.to,
    'download-button': T.downloadButton,
  };
  Object.keys(texts).forEach((id) => { $(id).textContent = texts[id]; });
  $('search').placeholder = T.search;
  $('search').setAttribute('aria-label', T.search);
  document.title = T.title;

  let timer = null;
  let pageTimer = null;
  let loggedIn = false;
  let lastData = null;
  // Headquarters counts the figures every second: when they stop moving
  // (its database is away), the page says since when they are old.
  let lastNow = '';
  let lastNowSeenAt = 0;

  function setConn(kind, text) {
    const e = $('conn');
    e.textContent = text || (kind === 'live' ? T.live : (kind === 'connecting' ? T.connecting : T.reconnecting));
    e.className = kind === 'live' ? 'conn' : 'conn down';
    e.dataset.state = kind;
  }

  function pad(n) { return n < 10 ? '0' + n : String(n); }
  function clock(iso) {
    const d = new Date(iso);
    if (isNaN(d)) return '';
    const now = new Date();
    const hm = pad(d.getHours()) + ':' + pad(d.getMinutes());
    if (d.toDateString() === now.toDateString()) return hm;
    return pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + hm;
  }
  // A wait as m:ss (the desk's and the phones' form).
  function mss(seconds) {
    const s = Math.max(0, Math.round(Number(seconds) || 0));
    return Math.floor(s / 60) + ':' + pad(s % 60);
  }
  // One lateness rule everywhere: amber from 2 minutes, red from 5.
  function lateness(seconds) {
    const s = Number(seconds) || 0;
    return s >= 300 ? 'red' : (s >= 120 ? 'amber' : '');
  }
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function svg(tag, attrs) {
    const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
    Object.keys(attrs || {}).forEach((k) => e.setAttribute(k, attrs[k]));
    return e;
  }
  // A cell of row tr: its label (shown on narrow screens) and a box for its content.
  function cell(tr, label, cls) {
    const td = el('td', cls);
    td.dataset.label = label;
    const box = el('div', 'v');
    td.appendChild(box);
    tr.appendChild(td);
    return box;
  }
  function bar(value, max, text, cls) {
    const wrap = el('div', 'bar' + (cls ? ' ' + cls : ''));
    const track = el('span', 'track');
    const i = el('i');
    i.style.width = (max > 0 ? Math.round(100 * value / max) : 0) + '%';
    track.appendChild(i);
    wrap.appendChild(track);
    wrap.appendChild(el('b', '', text));
    return wrap;
  }
  function titleOf(v) { return v.title || v.venue; }
  function venueName(box, v) {
    const a = el('a', 'title', titleOf(v));
    a.href = '#venue/' + encodeURIComponent(v.venue);
    box.appendChild(a);
    // The id in small print, under a title of its own.
    if (titleOf(v) !== v.venue) box.appendChild(el('small', 'id', v.venue));
  }

  // ---- the overview

  function render(data) {
    lastData = data;
    const venues = Array.isArray(data.venues) ? data.venues : [];
    const fires = $('fires');
    fires.textContent = '';
    let online = 0, waiting = 0, calls = 0, maxCalls = 0, maxWait = 0;
    const burning = [];
    venues.forEach((v) => {
      if (v.online) online++;
      waiting += v.waiting || 0;
      calls += v.calls || 0;
      maxCalls = Math.max(maxCalls, v.calls || 0);
      maxWait = Math.max(maxWait, v.p90 || 0);
      if (v.fireAlarm) {
        burning.push(titleOf(v));
        const f = el('a', 'fire', fill(T.fire, { v: titleOf(v), t: clock(v.fireAlarm) }));
        f.href = '#venue/' + encodeURIComponent(v.venue);
        fires.appendChild(f);
      }
    });
    // The tab's title says a fire alarm and where, seen from other tabs too.
    document.title = burning.length ? fill(T.fireTitle, { v: burning.join(', ') }) + ' · ' + T.title : T.title;
    $('summary').textContent = fill(T.summary, {
      n: venues.length, on: online, w: waiting, c: calls, d: clock(data.dayStart),
    });
    const query = $('search').value.trim().toLowerCase();
    const shown = venues.filter((v) => !query || titleOf(v).toLowerCase().includes(query)
      || String(v.venue).includes(query));
    const body = $('venues').tBodies[0];
    body.textContent = '';
    shown.forEach((v) => {
      const tr = el('tr', (v.fireAlarm ? 'fire ' : '') + (v.behind ? 'behind ' : '')
        + (v.online ? 'online' : 'offline'));
      tr.dataset.venue = v.venue;
      venueName(cell(tr, T.venue, 'venue'), v);

      const status = cell(tr, T.status, 'status');
      if (v.fireAlarm) status.appendChild(el('span', 'badge fire', T.fireBadge));
      status.appendChild(el('span', 'badge ' + (v.online ? 'on' : 'off'), v.online ? T.online : T.offline));
      status.appendChild(el('span', 'since', v.since ? T.since + clock(v.since) : T.never));
      // Headquarters is missing events of this venue: its figures lag.
      if (v.behind) {
        status.appendChild(el('span', 'badge behind', fill(T.behind, { t: clock(v.behindSince) })));
      }
      status.appendChild(el('span', 'last-event',
        v.lastEventAt ? fill(T.lastEvent, { t: clock(v.lastEventAt) }) : T.noEvent));

      const rooms = cell(tr, T.rooms, 'rooms');
      rooms.appendChild(el('span', 'open', T.open + ' ' + (v.open || 0)));
      rooms.appendChild(el('span', 'locked', T.locked + ' ' + (v.locked || 0)));
      rooms.appendChild(el('span', 'off', T.roomsOffline + ' ' + (v.offline || 0)));

      const w = cell(tr, T.waiting, 'num waiting');
      if (v.waiting) {
        w.appendChild(document.createTextNode(v.waiting + ' · ' + T.oldest));
        w.appendChild(el('span', 'wait ' + lateness(v.oldestWait), mss(v.oldestWait)));
      } else {
        w.textContent = T.noCalls;
      }
      cell(tr, T.calls, 'num calls').appendChild(bar(v.calls || 0, maxCalls, String(v.calls || 0)));
      cell(tr, T.median, 'num median')
        .appendChild(bar(v.median || 0, maxWait, v.reads ? mss(v.median) : '—'));
      cell(tr, T.p90, 'num p90')
        .appendChild(bar(v.p90 || 0, maxWait, v.reads ? mss(v.p90) : '—', 'p90'));
      body.appendChild(tr);
    });
    $('empty').hidden = shown.length > 0;
    $('empty').textContent = venues.length ? fill(T.noMatch, { q: $('search').value.trim() }) : T.empty;
    renderAlerts(Array.isArray(data.alerts) ? data.alerts : []);
  }

  function renderAlerts(alerts) {
    $('alerts').hidden = alerts.length === 0;
    const list = $('alerts-list');
    list.textContent = '';
    alerts.forEach((a) => {
      const li = el('li', 'alert ' + String(a.kind || ''));
      li.appendChild(el('time', '', clock(a.time)));
      li.appendChild(el('span', '', ' ' + String(a.text || '')));
      list.appendChild(li);
    });
  }

  // ---- pages: which one the address names

  function route() {
    const h = decodeURIComponent(location.hash.replace(/^#/, ''));
    if (h.startsWith('venue/')) return { page: 'venue', venue: h.slice(6) };
    if (h.startsWith('weeks')) return { page: 'weeks', night: h.slice(6) };
    return { page: 'overview' };
  }

  function show() {
    if (!loggedIn) return;
    const r = route();
    $('overview').hidden = r.page !== 'overview';
    $('venue-page').hidden = r.page !== 'venue';
    $('weeks-page').hidden = r.page !== 'weeks';
    $('nav-overview').className = r.page === 'overview' ? 'on' : '';
    $('nav-weeks').className = r.page === 'weeks' ? 'on' : '';
    clearTimeout(pageTimer);
    if (r.page === 'venue') loadVenue(r.venue);
    if (r.page === 'weeks') loadWeeks(r.night);
  }

  function getJson(url) {
    return fetch(url, { credentials: 'same-origin', cache: 'no-store' }).then((r) => {
      if (r.status === 401) { showLogin(); return null; }
      if (r.status === 404) return { notFound: true };
      if (!r.ok) throw new Error(String(r.status));
      return r.json();
    });
  }

  function row(tbody, cells) {
    const tr = el('tr');
    cells.forEach(([label, text, cls]) => { cell(tr, label, cls).textContent = text; });
    tbody.appendChild(tr);
    return tr;
  }

  function hoursChart(hours) {
    // The night from 06:00 to 06:00: hours 6 … 23, then 0 … 5, a column each.
    const order = [];
    for (let i = 0; i < 24; i++) order.push((i + 6) % 24);
    const max = Math.max(1, ...order.map((h) => Number(hours[h]) || 0));
    const chart = el('div', 'hours');
    order.forEach((hour, i) => {
      const n = Number(hours[hour]) || 0;
      const col = el('div', 'col');
      col.title = pad(hour) + ':00 · ' + fill(T.callsShort, { n: n });
      col.appendChild(el('span', 'n', n > 0 ? String(n) : ''));
      const b = el('i', 'b');
      b.style.height = Math.round(100 * n / max) + '%';
      const track = el('div', 'track');
      track.appendChild(b);
      col.appendChild(track);
      col.appendChild(el('span', 'h', i % 3 === 0 ? pad(hour) : ''));
      chart.appendChild(col);
    });
    return chart;
  }

  function loadVenue(venue) {
    clearTimeout(pageTimer);
    getJson('/venue?v=' + encodeURIComponent(venue)).then((d) => {
      if (!d || route().page !== 'venue') return;
      $('venue-error').textContent = '';
      if (d.notFound) {
        $('venue-title').textContent = venue;
        $('venue-error').textContent = T.noVenue;
        return;
      }
      renderVenue(d);
      pageTimer = setTimeout(() => loadVenue(venue), 15000);
    }).catch(() => {
      $('venue-error').textContent = T.loadFailed;
      pageTimer = setTimeout(() => loadVenue(venue), 15000);
    });
  }

  function renderVenue(d) {
    const title = $('venue-title');
    title.textContent = '';
    title.appendChild(document.createTextNode(d.title || d.venue));
    if ((d.title || d.venue) !== d.venue) title.appendChild(el('small', 'id', d.venue));
    const st = $('venue-state');
    st.textContent = '';
    st.appendChild(el('span', 'badge ' + (d.online ? 'on' : 'off'), d.online ? T.online : T.offline));
    st.appendChild(el('span', 'open', T.open + ' ' + (d.open || 0)));
    st.appendChild(el('span', 'locked', T.locked + ' ' + (d.locked || 0)));
    if (d.waiting) {
      st.appendChild(el('span', '', T.waiting + ' ' + d.waiting + ' · ' + T.oldest));
      st.appendChild(el('span', 'wait ' + lateness(d.oldestWait), mss(d.oldestWait)));
    }
    st.appendChild(el('span', 'since', fill(T.tonight, { t: clock(d.nightStart) })));
    const t = d.tonight || {};
    const figs = $('venue-figures');
    figs.textContent = '';
    [[T.calls, String(t.calls || 0), ''],
      [T.reads, String(t.reads || 0), ''],
      [T.median, t.reads ? mss(t.median) : '—', lateness(t.median)],
      [T.p90, t.reads ? mss(t.p90) : '—', lateness(t.p90)],
      [T.late, String(t.late || 0), t.late ? 'red' : ''],
      [T.peak, String(t.peakOpen || 0), '']].forEach(([label, value, cls]) => {
      const f = el('div', 'figure');
      f.appendChild(el('span', 'label', label));
      f.appendChild(el('b', cls, value));
      figs.appendChild(f);
    });
    const hours = $('venue-hours');
    hours.textContent = '';
    hours.appendChild(hoursChart(Array.isArray(t.hours) ? t.hours : []));

    const lb = $('venue-longest').tBodies[0];
    lb.textContent = '';
    (t.longest || []).forEach((l) => {
      row(lb, [[T.room, String(l.room || '')], [T.readAt, clock(l.at)],
        [T.waited, mss(l.seconds), 'num wait ' + lateness(l.seconds)]]);
    });
    if (!(t.longest || []).length) row(lb, [['', T.none, 'none']]);

    const sb = $('venue-staff').tBodies[0];
    sb.textContent = '';
    (t.staff || []).forEach((s) => {
      const pair = (x) => (x && x.count ? mss(x.median) + ' / ' + mss(x.p90) : '—');
      row(sb, [[T.who, String(s.who || '')], [T.taken, String(s.taken || 0), 'num'],
        [T.toTake, pair(s.toTake), 'num'], [T.toFinish, pair(s.toFinish), 'num']]);
    });
    if (!(t.staff || []).length) row(sb, [['', T.none, 'none']]);

    const nb = $('venue-nights').tBodies[0];
    nb.textContent = '';
    (d.nights || []).forEach((n) => {
      const day = new Date(n.night + 'T12:00:00');
      row(nb, [[T.night, n.night + ' ' + T.weekday[day.getDay()]],
        [T.calls, String(n.calls || 0), 'num'],
        [T.median, n.reads ? mss(n.median) : '—', 'num wait ' + lateness(n.median)],
        [T.p90, n.reads ? mss(n.p90) : '—', 'num wait ' + lateness(n.p90)],
        [T.late, String(n.late || 0), 'num'], [T.peak, String(n.peakOpen || 0), 'num']]);
    });
  }

  // ---- the weeks view

  function weekChart(nights) {
    const w = 200, h = 56, bw = w / 8;
    const max = Math.max(60, ...nights.map((n) => Number(n.median) || 0));
    const s = svg('svg', { viewBox: '0 0 ' + w + ' ' + h, role: 'img', class: 'week' });
    nights.forEach((n, i) => {
      const v = Number(n.median) || 0;
      const bh = Math.max(v > 0 ? 2 : 0, Math.round((h - 4) * v / max));
      const r = svg('rect', {
        x: i * bw + 3, y: h - bh, width: bw - 6, height: bh,
        class: n.slow ? 'slow' : (i === nights.length - 1 ? 'last' : 'b'),
      });
      const t = svg('title');
      t.textContent = n.night + ' · ' + T.median + ' ' + mss(v) + ' · ' + fill(T.callsShort, { n: n.calls || 0 });
      r.appendChild(t);
      s.appendChild(r);
    });
    return s;
  }

  function loadWeeks(night) {
    clearTimeout(pageTimer);
    const url = '/weeks' + (night ? '?night=' + encodeURIComponent(night) : '');
    getJson(url).then((d) => {
      if (!d || route().page !== 'weeks') return;
      $('weeks-error').textContent = '';
      renderWeeks(d);
      pageTimer = setTimeout(() => loadWeeks(night), 60000);
    }).catch(() => { $('weeks-error').textContent = T.loadFailed; });
  }

  function renderWeeks(d) {
    $('weeks-night').value = d.night || '';
    if (!$('download-to').value) {
      $('download-to').value = d.night;
      const from = new Date(d.night + 'T12:00:00');
      from.setDate(from.getDate() - 27);
      $('download-from').value = from.getFullYear() + '-' + pad(from.getMonth() + 1) + '-' + pad(from.getDate());
      updateDownload();
    }
    const list = $('weeks-list');
    list.textContent = '';
    const head = el('div', 'week-head');
    const day = new Date(d.night + 'T12:00:00');
    head.textContent = T.weekday[day.getDay()];
    list.appendChild(head);
    (d.venues || []).forEach((v) => {
      const card = el('div', 'week-venue');
      card.dataset.venue = v.venue;
      const name = el('div', 'name');
      venueName(name, v);
      card.appendChild(name);
      const nights = v.nights || [];
      card.appendChild(weekChart(nights));
      const cells = el('div', 'nights');
      nights.forEach((n) => {
        const c = el('div', 'night' + (n.slow ? ' slow' : ''));
        c.dataset.night = n.night;
        c.appendChild(el('span', 'date', n.night.slice(5)));
        c.appendChild(el('b', 'wait', n.reads ? mss(n.median) : '—'));
        c.appendChild(el('span', 'calls', String(n.calls || 0)));
        if (n.slow) c.title = T.slow;
        cells.appendChild(c);
      });
      card.appendChild(cells);
      list.appendChild(card);
    });
  }

  function updateDownload() {
    const from = $('download-from').value, to = $('download-to').value;
    $('download-button').href = '/report.csv?from=' + encodeURIComponent(from) + '&to=' + encodeURIComponent(to);
  }
  $('download-from').addEventListener('change', updateDownload);
  $('download-to').addEventListener('change', updateDownload);
  $('weeks-night').addEventListener('change', () => {
    if ($('weeks-night').value) location.hash = '#weeks/' + $('weeks-night').value;
  });

  // ---- log-in and polling

  function showLogin() {
    loggedIn = false;
    clearTimeout(timer);
    clearTimeout(pageTimer);
    $('overview').hidden = true;
    $('venue-page').hidden = true;
    $('weeks-page').hidden = true;
    $('nav').hidden = true;
    $('logout').hidden = true;
    $('login').hidden = false;
    $('conn').hidden = true;
    document.title = T.title;
    $('user').focus();
  }

  function poll() {
    clearTimeout(timer);
    fetch('/overview', { credentials: 'same-origin', cache: 'no-store' })
      .then((r) => {
        if (r.status === 401) { showLogin(); return null; }
        if (!r.ok) throw new Error(String(r.status));
        return r.json();
      })
      .then((data) => {
        if (!data) return;
        const first = !loggedIn;
        loggedIn = true;
        $('login').hidden = true;
        $('logout').hidden = false;
        $('nav').hidden = false;
        $('conn').hidden = false;
        if (first) show();
        if (data.now !== lastNow) {
          lastNow = data.now;
          lastNowSeenAt = Date.now();
        }
        if (Date.now() - lastNowSeenAt > 10000) setConn('stale', fill(T.stale, { t: clock(data.now) }));
        else setConn('live');
        render(data);
        timer = setTimeout(poll, 2000);
      })
      .catch(() => {
        setConn(loggedIn ? 'reconnecting' : 'connecting');
        timer = setTimeout(poll, 3000);
      });
  }

  $('search').addEventListener('input', () => { if (lastData) render(lastData); });
  window.addEventListener('hashchange', show);
  $('login').addEventListener('submit', (e) => {
    e.preventDefault();
    $('login-error').textContent = '';
    fetch('/login', {
      method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ user: $('user').value, password: $('password').value }),
    }).then((r) => {
      if (r.ok) {
        $('password').value = '';
        poll();
      } else if (r.status === 429) {
        $('login-error').textContent = fill(T.wait, { s: r.headers.get('Retry-After') || 60 });
      } else {
        $('login-error').textContent = T.refused;
      }
    }).catch(() => { $('login-error').textContent = T.failed; });
  });
  $('logout').addEventListener('click', () => {
    fetch('/logout', { method: 'POST', credentials: 'same-origin' })
      .finally(() => { showLogin(); });
  });

  setConn('connecting');
  poll();
})();
