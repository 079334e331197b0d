'use strict';
// The floor staff's page: the live call list over a WebSocket, Take and
// Done, the rooms' states. Every text from the network goes in as plain
// text (textContent); nothing is parsed as markup.
(function () {
  const prefersEnglish = (function () {
    const langs = navigator.languages && navigator.languages.length
      ? navigator.languages : [navigator.language || ''];
    return String(langs[0] || '').toLowerCase().startsWith('en');
  })();
  const T = prefersEnglish ? {
    calls: 'Calls', rooms: 'Rooms', live: 'Connected', reconnecting: 'Reconnecting…',
    connecting: 'Connecting…', take: 'Take', done: 'Done', takenBy: 'Taken by ',
    fee: 'Fee due', serviceCall: 'Service call', none: 'No calls waiting', you: 'This phone: ',
    fire: 'FIRE ALARM — raised at ', arm: 'Tap anywhere to allow sound and vibration',
    open: 'Open', locked: 'Locked', offline: 'Offline', feeDue: 'Fee due',
    unpaired: 'This phone is not paired (or was revoked). Please scan the pairing code at the front desk again.',
    tooMany: 'This phone sent too many actions at once and was disconnected. It reconnects by itself in a few seconds.',
    fireTitle: 'FIRE', fireRaised: 'Raised at ', fireFrom: 'From: ', fireAck: 'Acknowledge',
    // the venue's instructions when they are still the default
    fireDefaultInstructions: 'Guide guests to the nearest exit',
    fireSources: { serial: 'the fire panel', panel: 'the fire panel', page: 'the front desk',
      desk: 'the front desk', hq: 'headquarters', headquarters: 'headquarters' },
  } : {
    calls: '呼叫', rooms: '房态', live: '已连接', reconnecting: '正在重新连接…',
    connecting: '正在连接…', take: '接单', done: '完成', takenBy: '接单：',
    fee: '版权费待缴', serviceCall: '呼叫服务', none: '暂无呼叫', you: '本机：',
    fire: '火警 · 发布时间 ', arm: '轻触任意位置以开启提示音和振动',
    open: '已开', locked: '已锁房', offline: '离线', feeDue: '版权费待缴',
    unpaired: '本机未配对或已解除配对，请到前台重新扫描配对二维码。',
    tooMany: '本机短时间内操作过多，已被断开，几秒后自动重新连接。',
    fireTitle: '火警', fireRaised: '发布时间 ', fireFrom: '来源：', fireAck: '知道了',
    fireSources: { serial: '火警主机', panel: '火警主机', page: '前台', desk: '前台',
      hq: '总部', headquarters: '总部' },
  };
  document.documentElement.lang = prefersEnglish ? 'en' : 'zh';
  const $ = (id) => document.getElementById(id);
  $('tab-calls').textContent = T.calls;
  $('tab-rooms').textContent = T.rooms;
  $('arm').textContent = T.arm;
  $('no-calls').textContent = T.none;
  $('fire-title').textContent = T.fireTitle;
  $('fire-ack').textContent = T.fireAck;

  let me = '';
  let state = null;
  let receivedAt = 0;
  let ws = null;
  let retries = 0;
  let firstState = true;
  let lastMessageAt = 0;
  const seen = new Set();
  const escalatedSeen = new Set();
  let audio = null;

  function setConn(kind) {
    const el = $('conn');
    el.textContent = kind === 'live' ? T.live : (kind === 'connecting' ? T.connecting : T.reconnecting);
    el.className = kind === 'live' ? 'conn' : 'conn down';
    el.dataset.state = kind;
  }

  // Sound and vibration are allowed only after the first tap. The hint
  // goes after the tap's click has reached its button (the page must not
  // move under the finger).
  document.addEventListener('click', function arm() {
    try {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      if (Ctx) audio = new Ctx();
    } catch (e) { audio = null; }
    $('arm').classList.add('gone');
  }, { once: true });

  function alertStaff(strong) {
    if (navigator.vibrate) navigator.vibrate(strong ? [300, 100, 300, 100, 300] : [200, 100, 200]);
    if (!audio) return;
    const beeps = strong ? 3 : 2;
    for (let i = 0; i < beeps; i++) {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.frequency.value = strong ? 1320 : 880;
      gain.gain.value = 0.25;
      osc.connect(gain).connect(audio.destination);
      const t = audio.currentTime + i * 0.3;
      osc.start(t);
      osc.stop(t + 0.18);
    }
  }

  // Waits read m:ss (75:03 after an hour and a quarter), the same as at
  // the desk; amber from 2 minutes, red from 5.
  function fmtWait(seconds) {
    seconds = Math.max(0, Math.floor(seconds));
    return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
  }

  function lateness(seconds) {
    return seconds >= 300 ? 'late' : (seconds >= 120 ? 'slow' : '');
  }

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // The list is built again only when what it shows changed (or after
  // this phone acted: the answer enables its button again), so a tap never
  // lands on a row that is being replaced.
  let shownCalls = '';

  function act(op, id, button) {
    button.disabled = true;
    shownCalls = '';
    if (ws && ws.readyState === WebSocket.OPEN) {
      ws.send(JSON.stringify({ op: op, id: id }));
    } else {
      fetch('/' + op, { method: 'POST', body: id, credentials: 'same-origin' }).catch(() => {});
    }
  }

  function renderCalls() {
    const list = $('calls');
    const calls = state.calls || [];
    const shown = JSON.stringify([me, calls.map((c) => [c.id, c.room, c.text, c.fee, c.takenBy,
      c.escalated])]);
    if (shown === shownCalls) {
      // Only the waiting times moved.
      const waited = new Map(calls.map((c) => [String(c.id), c.waited]));
      for (const li of list.children) {
        const w = li.querySelector('.wait');
        if (w && waited.has(li.dataset.id)) w.dataset.waited = waited.get(li.dataset.id);
      }
      tick();
      return;
    }
    shownCalls = shown;
    list.replaceChildren();
    for (const c of calls) {
      const li = el('li', 'call');
      li.dataset.id = c.id;
      if (c.fee) li.classList.add('fee');
      if (c.takenBy) li.classList.add('taken');
      if (c.escalated && !c.takenBy) li.classList.add('escalated');
      const row1 = el('div', 'row1');
      row1.append(el('span', 'room', c.room));
      const wait = el('span', 'wait');
      wait.dataset.waited = c.waited;
      if (c.takenBy) wait.dataset.taken = '1';
      row1.append(wait);
      li.append(row1);
      li.append(el('div', 'text', c.fee ? T.fee : (c.text || T.serviceCall)));
      const row2 = el('div', 'row2');
      row2.append(el('span', 'who', c.takenBy ? T.takenBy + c.takenBy : ''));
      if (!c.takenBy) {
        const b = el('button', 'act take', T.take);
        b.type = 'button';
        b.addEventListener('click', () => act('take', c.id, b));
        row2.append(b);
      } else if (c.takenBy === me) {
        const b = el('button', 'act done', T.done);
        b.type = 'button';
        b.addEventListener('click', () => act('done', c.id, b));
        row2.append(b);
      }
      li.append(row2);
      list.append(li);
    }
    $('no-calls').hidden = calls.length > 0;
    tick();
  }

  function renderRooms() {
    const counts = state.counts || {};
    const box = $('counts');
    box.replaceChildren();
    for (const [key, label] of [['open', T.open], ['locked', T.locked], ['offline', T.offline], ['fee', T.feeDue]]) {
      const d = el('div', 'count');
      d.dataset.kind = key;
      d.append(el('b', '', String(counts[key] || 0)), el('span', '', label));
      box.append(d);
    }
    const list = $('rooms');
    list.replaceChildren();
    const rooms = (state.rooms || []).slice().sort(
      (a, b) => String(a.name).localeCompare(String(b.name), undefined, { numeric: true }));
    for (const r of rooms) {
      const li = el('li', r.fee ? 'fee' : r.state, r.name);
      li.append(el('small', '', r.fee ? T.feeDue : (T[r.state] || '')));
      list.append(li);
    }
  }

  // The fire alarm takes the whole screen, flashing (stepped, in the style
  // sheet), with a strong vibration and a tone every few seconds until it
  // is acknowledged on this phone; then a red bar stays while it lasts. A
  // new alarm (another raisedAt) shows in full again.
  let alarmShown = '';
  let alarmAcked = '';
  let alarmRepeat = null;

  function alarmId(a) {
    return String(a.raisedAt || a.time || 'active');
  }

  function sounder() {
    if (navigator.vibrate) navigator.vibrate([700, 150, 700, 150, 700, 150, 700]);
    if (!audio) return;
    if (audio.state === 'suspended' && audio.resume) audio.resume().catch(() => {});
    // A two-tone siren: loud, unlike the calls' beeps.
    for (let i = 0; i < 4; i++) {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = 'square';
      osc.frequency.value = i % 2 ? 660 : 990;
      gain.gain.value = 0.35;
      osc.connect(gain).connect(audio.destination);
      const t = audio.currentTime + i * 0.45;
      osc.start(t);
      osc.stop(t + 0.4);
    }
  }

  function stopSounder() {
    if (alarmRepeat) clearInterval(alarmRepeat);
    alarmRepeat = null;
    if (navigator.vibrate) navigator.vibrate(0);
  }

  function renderAlarm() {
    const a = state.alarm || {};
    const bar = $('fire');
    const layer = $('fire-layer');
    const id = a.active ? alarmId(a) : '';
    bar.hidden = !a.active;
    bar.textContent = a.active ? T.fire + (a.time || '') : '';
    if (!a.active) {
      // (Only when an alarm was on: a call's vibration goes on.)
      if (alarmShown) stopSounder();
      alarmShown = '';
      layer.hidden = true;
      document.body.classList.remove('in-alarm');
      return;
    }
    $('fire-time').textContent = T.fireRaised + (a.time || '');
    const source = String(a.fireAlarmSource || '');
    $('fire-source').textContent = source
      ? T.fireFrom + (T.fireSources[source.toLowerCase()] || source) : '';
    $('fire-source').hidden = !source;
    let instructions = String(a.fireAlarmInstructions || '');
    if (instructions === '引导客人从最近的安全出口撤离' && T.fireDefaultInstructions)
      instructions = T.fireDefaultInstructions;
    $('fire-instructions').textContent = instructions;
    $('fire-instructions').hidden = !instructions;
    if (id === alarmAcked) return;
    layer.hidden = false;
    document.body.classList.add('in-alarm');
    if (id !== alarmShown) {
      alarmShown = id;
      stopSounder();
      sounder();
      alarmRepeat = setInterval(sounder, 4000);
    }
  }

  $('fire-ack').addEventListener('click', () => {
    alarmAcked = alarmShown;
    $('fire-layer').hidden = true;
    document.body.classList.remove('in-alarm');
    stopSounder();
  });

  function tick() {
    const gone = (Date.now() - receivedAt) / 1000;
    for (const w of document.querySelectorAll('.wait')) {
      const waited = Number(w.dataset.waited) + gone;
      w.textContent = fmtWait(waited);
      const late = w.dataset.taken ? '' : lateness(waited);
      w.classList.toggle('slow', late === 'slow');
      w.classList.toggle('late', late === 'late');
    }
  }

  function onState(s) {
    // The rooms come only when they changed: the last ones stay.
    if (!('rooms' in s) && state) {
      s.rooms = state.rooms;
      s.counts = state.counts;
    }
    state = s;
    receivedAt = Date.now();
    let fresh = false, strong = false;
    const now = new Set();
    for (const c of s.calls || []) {
      now.add(c.id);
      if (!seen.has(c.id)) {
        seen.add(c.id);
        if (!firstState && !c.takenBy) fresh = true;
      }
      if (c.escalated && !c.takenBy && !escalatedSeen.has(c.id)) {
        escalatedSeen.add(c.id);
        strong = true;
      }
    }
    for (const id of Array.from(seen)) if (!now.has(id)) seen.delete(id);
    firstState = false;
    renderCalls();
    renderRooms();
    renderAlarm();
    if (fresh || strong) alertStaff(strong);
  }

  let noticeTimer = null;
  function showNotice(text) {
    const n = $('notice');
    n.textContent = text;
    n.hidden = false;
    if (noticeTimer) clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { n.hidden = true; }, 15000);
  }

  function showUnpaired() {
    $('calls-view').hidden = true;
    $('rooms-view').hidden = true;
    const u = $('unpaired');
    u.hidden = false;
    u.textContent = T.unpaired;
    setConn('reconnecting');
  }

  function connect() {
    setConn(retries === 0 && !state ? 'connecting' : 'reconnecting');
    const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/live';
    let opened = false;
    try {
      ws = new WebSocket(url);
    } catch (e) {
      return retry();
    }
    ws.onopen = () => {
      opened = true;
      retries = 0;
      lastMessageAt = Date.now();
      setConn('live');
      // Back after a disconnection for the budget: the notice goes soon.
      if (!$('notice').hidden) {
        if (noticeTimer) clearTimeout(noticeTimer);
        noticeTimer = setTimeout(() => { $('notice').hidden = true; }, 3000);
      }
    };
    ws.onmessage = (ev) => {
      lastMessageAt = Date.now();
      let m;
      try { m = JSON.parse(ev.data); } catch (e) { return; }
      if (m.type === 'hello') {
        me = String(m.you || '');
        $('me').textContent = T.you + me;
      } else if (m.type === 'state') {
        onState(m);
      }
    };
    ws.onclose = (ev) => {
      ws = null;
      setConn('reconnecting');
      // The desk's reasons: this phone's token was replaced or revoked, or
      // it sent more than its budget of actions.
      if (ev.code === 4001) {
        showUnpaired();
        return;
      }
      if (ev.code === 4002) {
        showNotice(T.tooMany);
        retries = Math.max(retries, 3);
        retry();
        return;
      }
      if (!opened) {
        // Refused: is this phone still paired?
        fetch('/', { cache: 'no-store', credentials: 'same-origin' })
          .then((r) => { if (r.status === 401) showUnpaired(); else retry(); })
          .catch(retry);
      } else {
        retry();
      }
    };
  }

  function retry() {
    const delay = Math.min(5000, 500 * Math.pow(2, retries++));
    setTimeout(connect, delay);
  }

  // The manager sends its state at least every 10 s: a silent channel
  // is a dead one (Wi-Fi gone without a close).
  setInterval(() => {
    tick();
    if (ws && ws.readyState === WebSocket.OPEN && Date.now() - lastMessageAt > 25000) {
      ws.close();
    }
  }, 1000);

  function show(tab) {
    $('tab-calls').classList.toggle('active', tab === 'calls');
    $('tab-rooms').classList.toggle('active', tab === 'rooms');
    if (!$('unpaired').hidden) return;
    $('calls-view').hidden = tab !== 'calls';
    $('rooms-view').hidden = tab !== 'rooms';
  }
  $('tab-calls').addEventListener('click', () => show('calls'));
  $('tab-rooms').addEventListener('click', () => show('rooms'));
  connect();
})();
