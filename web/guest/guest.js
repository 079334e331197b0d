// The guest page of one room: the requests as big buttons, a free text, the
// room's calls from guests' phones and where each one stands, live over the
// page's own channel. Every text from the network is shown as text.
(function () {
  "use strict";

  var TEXTS = {
    zh: {
      hint: "点一下即可呼叫服务员",
      placeholder: "其他需要（最多 40 字）",
      send: "呼叫",
      closed: "包房未开，请联系前台",
      waiting: "等待中 ",
      taken: function (n) { return n + " 已接单"; },
      done: "已完成",
      withdrawn: "已取消",
      cancel: "取消呼叫",
      busy: "您的呼叫已经很多了，服务员会尽快到来，请稍候再试。",
      badText: "请输入 1 到 40 个字。",
      failed: "没有发送成功，请再试一次。",
      gone: "此卡片已失效，请联系前台。",
      sent: "已呼叫：",
      live: "已连接",
      down: "连接中…",
      chars: function (n) { return n + "/40"; }
    },
    en: {
      hint: "Tap once to call the staff",
      placeholder: "Something else?",
      send: "Call",
      closed: "This room is not open; please ask the front desk",
      waiting: "Waiting ",
      taken: function (n) { return "Taken by " + n; },
      done: "Done",
      withdrawn: "Cancelled",
      cancel: "Cancel call",
      busy: "You have several calls open already; staff will be with you soon. Please try again in a moment.",
      badText: "Please type 1 to 40 characters.",
      failed: "That did not go through; please try again.",
      gone: "This card no longer works; please ask the front desk.",
      sent: "Called: ",
      live: "Live",
      down: "Connecting…",
      chars: function (n) { return n + "/40"; }
    }
  };

  // The default requests in English, beside the venue's own words (what
  // the staff read) on an English page; other requests stay as written.
  var GLOSS_EN = {
    "加冰块": "Ice",
    "要纸巾": "Tissues",
    "送果盘": "Fruit platter",
    "调音/话筒": "Sound / microphone",
    "买单": "The bill"
  };

  function pickLanguage() {
    var langs = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ""];
    for (var i = 0; i < langs.length; i++) {
      var l = String(langs[i]).toLowerCase();
      if (l.indexOf("zh") === 0) return "zh";
      if (l.indexOf("en") === 0) return "en";
    }
    return "en";
  }

  var lang = pickLanguage();
  var T = TEXTS[lang];

  function gloss(text) {
    return lang === "en" && Object.prototype.hasOwnProperty.call(GLOSS_EN, text) ? GLOSS_EN[text] : "";
  }

  function withGloss(element, text) {
    var g = gloss(text);
    if (!g) return;
    var span = document.createElement("span");
    span.className = "gloss";
    span.textContent = g;
    element.appendChild(span);
  }
  document.documentElement.lang = lang === "zh" ? "zh-CN" : "en";

  var parts = location.pathname.split("/");
  var token = parts.length >= 3 ? parts[2] : "";
  var base = "/r/" + token;

  var $ = function (id) { return document.getElementById(id); };
  var state = { open: false, calls: [], requests: [], room: "" };
  var received = 0; // when the state came (ms), for the waiting times
  var socket = null;
  var pollTimer = null;
  var busy = false;

  $("hint").textContent = T.hint;
  $("text").placeholder = T.placeholder;
  $("send").textContent = T.send;
  $("closed").textContent = T.closed;
  $("conn").textContent = T.down;

  function notice(text, bad) {
    var n = $("notice");
    n.textContent = text || "";
    n.hidden = !text;
    n.className = bad ? "notice bad" : "notice";
  }

  function clock(seconds) {
    seconds = Math.max(0, Math.floor(seconds));
    var s = seconds % 60;
    return Math.floor(seconds / 60) + ":" + (s < 10 ? "0" : "") + s;
  }

  function stateText(call) {
    if (call.state === "taken") return T.taken(call.by);
    if (call.state === "done") return T.done;
    if (call.state === "withdrawn") return T.withdrawn;
    return T.waiting + clock(call.age + (Date.now() - received) / 1000);
  }

  function waitClass(call) {
    if (call.state !== "waiting") return call.state;
    var waited = call.age + (Date.now() - received) / 1000;
    return waited >= 300 ? "red" : waited >= 120 ? "amber" : "waiting";
  }

  function renderRequests() {
    var box = $("requests");
    var shown = box.getAttribute("data-shown");
    var wanted = JSON.stringify(state.requests);
    if (shown === wanted) return;
    box.setAttribute("data-shown", wanted);
    box.textContent = "";
    state.requests.forEach(function (text) {
      var b = document.createElement("button");
      b.type = "button";
      b.className = "req";
      b.textContent = text;
      withGloss(b, text);
      b.addEventListener("click", function () { call(text); });
      box.appendChild(b);
    });
  }

  function renderCalls() {
    var list = $("calls");
    list.textContent = "";
    state.calls.forEach(function (c) {
      var li = document.createElement("li");
      li.className = "call " + waitClass(c);
      li.setAttribute("data-id", c.id);
      var text = document.createElement("div");
      text.className = "text";
      text.textContent = c.text;
      withGloss(text, c.text);
      var row = document.createElement("div");
      row.className = "row";
      var st = document.createElement("span");
      st.className = "state";
      st.textContent = stateText(c);
      row.appendChild(st);
      if (c.state === "waiting" || c.state === "taken") {
        var b = document.createElement("button");
        b.type = "button";
        b.className = "cancel";
        b.textContent = T.cancel;
        b.addEventListener("click", function () { cancel(c.id, b); });
        row.appendChild(b);
      }
      li.appendChild(text);
      li.appendChild(row);
      list.appendChild(li);
    });
  }

  function render() {
    $("room").textContent = state.room;
    document.title = state.room;
    $("closed").hidden = state.open;
    $("ask").hidden = !state.open;
    renderRequests();
    renderCalls();
    setButtons();
  }

  function setButtons() {
    var buttons = document.querySelectorAll(".req, .send");
    for (var i = 0; i < buttons.length; i++) buttons[i].disabled = busy || !state.open;
  }

  function take(s) {
    if (!s || s.type !== "state") return;
    state = s;
    received = Date.now();
    render();
  }

  function post(action, body) {
    return fetch(base + "/" + action, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      credentials: "omit",
      cache: "no-store"
    });
  }

  function answered(res) {
    if (res.status === 200) { notice(""); return true; }
    if (res.status === 409) { state.open = false; render(); notice(""); }
    else if (res.status === 429) notice(T.busy, false);
    else if (res.status === 400) notice(T.badText, true);
    else if (res.status === 404) notice(T.gone, true);
    else notice(T.failed, true);
    return false;
  }

  function call(text) {
    text = String(text || "").trim();
    if (!text || Array.from(text).length > 40) { notice(T.badText, true); return; }
    busy = true;
    setButtons();
    post("call", { text: text }).then(function (res) {
      if (answered(res)) {
        $("text").value = "";
        updateCount();
        if (!socket || socket.readyState !== 1) refresh();
      }
    }).catch(function () { notice(T.failed, true); }).then(function () {
      busy = false;
      setButtons();
    });
  }

  function cancel(id, button) {
    button.disabled = true;
    post("cancel", { id: id }).then(function (res) {
      answered(res);
      if (!socket || socket.readyState !== 1) refresh();
    }).catch(function () { notice(T.failed, true); button.disabled = false; });
  }

  function refresh() {
    return fetch(base + "/state", { credentials: "omit", cache: "no-store" }).then(function (res) {
      if (res.status === 404) { notice(T.gone, true); $("ask").hidden = true; return null; }
      return res.ok ? res.json() : null;
    }).then(take).catch(function () {});
  }

  function connect() {
    var scheme = location.protocol === "https:" ? "wss://" : "ws://";
    try {
      socket = new WebSocket(scheme + location.host + base + "/live");
    } catch (e) {
      socket = null;
      setTimeout(connect, 3000);
      return;
    }
    socket.onopen = function () {
      $("conn").textContent = T.live;
      $("conn").className = "conn";
      if (pollTimer) { clearInterval(pollTimer); pollTimer = null; }
    };
    socket.onmessage = function (e) {
      try { take(JSON.parse(e.data)); } catch (err) { /* a broken message is skipped */ }
    };
    socket.onclose = function () {
      $("conn").textContent = T.down;
      $("conn").className = "conn down";
      socket = null;
      if (!pollTimer) pollTimer = setInterval(refresh, 5000);
      refresh();
      setTimeout(connect, 3000);
    };
  }

  function updateCount() {
    var n = Array.from($("text").value).length;
    $("count").textContent = n ? T.chars(n) : "";
  }

  $("free").addEventListener("submit", function (e) {
    e.preventDefault();
    call($("text").value);
  });
  $("text").addEventListener("input", updateCount);

  // The waiting times count here, between the states.
  setInterval(function () {
    var items = document.querySelectorAll("#calls .call");
    for (var i = 0; i < items.length && i < state.calls.length; i++) {
      var c = state.calls[i];
      if (c.state !== "waiting") continue;
      items[i].className = "call " + waitClass(c);
      items[i].querySelector(".state").textContent = stateText(c);
    }
  }, 1000);

  render();
  refresh();
  connect();
})();
