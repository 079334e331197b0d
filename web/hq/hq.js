'use strict';
// Headquarters' overview: every venue's state and tonight's service, polled
// every two seconds after a log-in. Every text from the network goes in as
// plain text (textContent); nothing is parsed as markup.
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
    venue: 'Venue', status: 'Status', rooms: 'Rooms', waiting: 'Waiting now',
    calls: 'Calls tonight', median: 'Median wait', p90: '90% waited at most',
    online: 'Online', offline: 'Offline', since: 'since ', never: 'never seen',
    open: 'open', locked: 'locked', roomsOffline: 'offline',
    noCalls: 'none', oldest: 'oldest ',
    fire: 'FIRE ALARM at {v}, raised at {t}', fireBadge: 'Fire alarm',
    summary: '{n} venues, {on} online · {w} calls waiting · tonight since {d}: {c} calls',
    empty: 'No venue has reported yet.',
    note: 'Waits: from a guest\'s call until staff marked it read, for calls read tonight.',
    min: ' min ', sec: ' s', reads: ' read', stale: 'Figures as of {t}',
    behind: 'Behind since {t}', lastEvent: 'last event {t}', noEvent: 'no event yet',
  } : {
    title: 'Korvella 连锁总览', login: '登录连锁总览', user: '用户名', password: '密码',
    loginButton: '登录', logout: '退出登录', refused: '用户名或密码错误。',
    wait: '尝试次数过多，请 {s} 秒后再试。', failed: '无法连接总部服务，请重试。',
    live: '实时', reconnecting: '正在重新连接…', connecting: '正在连接…',
    venue: '门店', status: '状态', rooms: '房间', waiting: '当前等待',
    calls: '今晚呼叫', median: '等待中位数', p90: '90% 等待不超过',
    online: '在线', offline: '离线', since: '自 ', never: '从未上线',
    open: '开房', locked: '关房', roomsOffline: '离线',
    noCalls: '无', oldest: '最久 ',
    fire: '火警：{v}，发布时间 {t}', fireBadge: '火警',
    summary: '共 {n} 家门店，{on} 家在线 · 等待中呼叫 {w} 个 · 今晚（{d} 起）呼叫 {c} 次',
    empty: '还没有门店上报。',
    note: '等待时间：从客人呼叫到员工标记已读，统计今晚已读的呼叫。',
    min: ' 分 ', sec: ' 秒', reads: ' 次已读', stale: '数据停在 {t}',
    behind: '落后：自 {t} 起', lastEvent: '最近事件 {t}', noEvent: '尚无事件',
  };
  document.documentElement.lang = prefersEnglish ? 'en' : 'zh';
  const $ = (id) => document.getElementById(id);
  const fill = (s, map) => s.replace(/\{(\w+)\}/g, (_, k) => String(map[k]));
  document.title = T.title;
  $('title').textContent = T.title;
  $('login-title').textContent = T.login;
  $('user-label').textContent = T.user;
  $('password-label').textContent = T.password;
  $('login-button').textContent = T.loginButton;
  $('logout').textContent = T.logout;
  $('empty').textContent = T.empty;
  $('note').textContent = T.note;
  [['h-venue', T.venue], ['h-status', T.status], ['h-rooms', T.rooms], ['h-waiting', T.waiting],
    ['h-calls', T.calls], ['h-median', T.median], ['h-p90', T.p90]]
    .forEach(([id, text]) => { $(id).textContent = text; });

  let timer = null;
  let loggedIn = false;
  // Headquarters counts the figures every second: when they stop moving
  // (its database is away), the page says since when they are old.
  let lastNow = '';
  let lastNowSeenAt = 0;

  function setConn(kind, text) {
    const el = $('conn');
    el.textContent = text || (kind === 'live' ? T.live : (kind === 'connecting' ? T.connecting : T.reconnecting));
    el.className = kind === 'live' ? 'conn' : 'conn down';
    el.dataset.state = kind;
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
  function duration(seconds) {
    const s = Math.max(0, Math.round(Number(seconds) || 0));
    if (s < 60) return s + T.sec;
    return Math.floor(s / 60) + T.min + pad(s % 60) + T.sec;
  }
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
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

  function render(data) {
    const venues = Array.isArray(data.venues) ? data.venues : [];
    const fires = $('fires');
    fires.textContent = '';
    let online = 0, waiting = 0, calls = 0, maxCalls = 0, maxWait = 0;
    venues.forEach((v) => {
      if (v.online) online++;
      waiting += v.waiting || 0;
      calls += v.calls || 0;
      maxCalls = Math.max(maxCalls, v.calls || 0);
      maxWait = Math.max(maxWait, v.p90 || 0);
      if (v.fireAlarm) {
        fires.appendChild(el('div', 'fire', fill(T.fire, { v: v.venue, t: clock(v.fireAlarm) })));
      }
    });
    $('summary').textContent = fill(T.summary, {
      n: venues.length, on: online, w: waiting, c: calls, d: clock(data.dayStart),
    });
    const body = $('venues').tBodies[0];
    body.textContent = '';
    venues.forEach((v) => {
      const tr = el('tr', (v.fireAlarm ? 'fire ' : '') + (v.behind ? 'behind ' : '')
        + (v.online ? 'online' : 'offline'));
      tr.dataset.venue = v.venue;
      cell(tr, T.venue, 'venue').textContent = v.venue;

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

      cell(tr, T.waiting, 'num waiting' + ((v.oldestWait || 0) >= 60 ? ' late' : '')).textContent =
        v.waiting ? v.waiting + ' · ' + T.oldest + duration(v.oldestWait) : T.noCalls;
      cell(tr, T.calls, 'num calls').appendChild(bar(v.calls || 0, maxCalls, String(v.calls || 0)));
      cell(tr, T.median, 'num median')
        .appendChild(bar(v.median || 0, maxWait, v.reads ? duration(v.median) : '—'));
      cell(tr, T.p90, 'num p90')
        .appendChild(bar(v.p90 || 0, maxWait, v.reads ? duration(v.p90) : '—', 'p90'));
      body.appendChild(tr);
    });
    $('empty').hidden = venues.length > 0;
  }

  function showLogin() {
    loggedIn = false;
    $('overview').hidden = true;
    $('logout').hidden = true;
    $('login').hidden = false;
    $('conn').hidden = true;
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
        loggedIn = true;
        $('login').hidden = true;
        $('overview').hidden = false;
        $('logout').hidden = false;
        $('conn').hidden = false;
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
      .finally(() => { clearTimeout(timer); showLogin(); });
  });

  setConn('connecting');
  poll();
})();
