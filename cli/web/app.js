// dorvel serve's page: the printers' table and one card per printer, fed
// by the JSON API and its server-sent events. Every text from the server is
// set with textContent, never parsed as HTML.
(function () {
  "use strict";
  const SLOTS = 8;
  const FIRST_SETTING = 119;
  const cards = new Map(); // label -> {root, parts, row}

  function api(path) {
    return "/api/printers/" + encodeURIComponent(path);
  }

  function make(tag, text) {
    const element = document.createElement(tag);
    if (text !== undefined) {
      element.textContent = text;
    }
    return element;
  }

  // What a printer's state says in words.
  function stateText(entry) {
    if (entry.running) {
      return "Running " + entry.running + (entry.percent === null ? "…" : " (" + entry.percent + "%)");
    }
    if (!entry.last) {
      return "Not read yet";
    }
    if (entry.last.ok) {
      return "Last " + entry.last.command + ": done";
    }
    return "Last " + entry.last.command + ": failed" + (entry.last.result ? " (" + entry.last.result + ")" : "");
  }

  // Every error of a --json document in words: its message (the RESULT_ name
  // and what to do) and the slots that failed.
  function errorsOf(documentJson) {
    const lines = [];
    if (documentJson.error) {
      lines.push(documentJson.error);
    }
    for (const printer of documentJson.printers || []) {
      if (printer.message) {
        lines.push(printer.message);
      }
      for (const failed of printer.failed || []) {
        // The printer's own message already says what the slot's result means.
        const words = failed.message === printer.message ? failed.result : failed.message;
        lines.push("Slot " + failed.slot + " (setting " + failed.setting + "): " + words);
      }
      for (const written of printer.written || []) {
        if (!written.verified) {
          lines.push("Slot " + written.slot + ": written " + written.value + ", read back " +
            (written.read_back === null ? "nothing" : written.read_back) + " (" + (written.read_result || "not read") + ")");
        }
      }
      if (printer.may_be_in_setting_mode) {
        lines.push("The printer may be left in its setting mode, where it prints nothing: write again, or switch it off and on.");
      }
    }
    return lines.join("\n");
  }

  function buildCard(entry) {
    const root = document.getElementById("card").content.firstElementChild.cloneNode(true);
    const label = entry.label;
    const id = "printer-" + cards.size;
    root.id = id;
    root.setAttribute("aria-label", "Printer " + label);
    const q = (selector) => root.querySelector(selector);
    q(".title").textContent = label;
    q(".port").textContent = "Port " + entry.port;
    const slotRows = [];
    const body = q(".slots tbody");
    for (let slot = 0; slot < SLOTS; ++slot) {
      const row = make("tr");
      row.append(make("td", String(slot)), make("td", String(FIRST_SETTING + slot)));
      const value = make("td", "–");
      value.className = "value";
      const input = make("input");
      input.type = "number";
      input.min = "0";
      input.max = "65535";
      input.className = "new";
      input.setAttribute("aria-label", label + ": new value for slot " + slot + " (setting " + (FIRST_SETTING + slot) + ")");
      const cell = make("td");
      cell.append(input);
      row.append(value, cell);
      body.append(row);
      slotRows.push({value, input});
    }
    for (const [selector, text] of [[".read", "Read"], [".write", "Write (verified)"], [".ring", "Ring"],
      [".apply", "Apply profile"], [".download", "Download profile"]]) {
      q(selector).setAttribute("aria-label", text + ": " + label);
    }
    const parts = {
      state: q(".state"), bar: q(".bar"), message: q(".message"), changes: q(".changes"), slotRows,
      buttons: Array.from(root.querySelectorAll("button")),
    };
    q(".read").addEventListener("click", () => run(label, "get", {}));
    q(".slots-form").addEventListener("submit", (event) => {
      event.preventDefault();
      const values = {};
      slotRows.forEach((row, slot) => {
        if (row.input.value !== "") {
          values[String(slot)] = Number(row.input.value);
        }
      });
      if (Object.keys(values).length === 0) {
        showMessage(label, "Type a new value in at least one slot, then Write.");
        return;
      }
      run(label, "set", {values});
    });
    q(".ring-form").addEventListener("submit", (event) => {
      event.preventDefault();
      run(label, "ring", {first: Number(q(".first").value), second: Number(q(".second").value)});
    });
    q(".apply-form").addEventListener("submit", async (event) => {
      event.preventDefault();
      const file = q(".profile").files[0];
      if (!file) {
        showMessage(label, "Choose a profile file first.");
        return;
      }
      const text = await file.text();
      run(label, "apply" + (q(".dry-run").checked ? "?dry_run=1" : ""), text);
    });
    q(".download").addEventListener("click", () => download(label));
    document.getElementById("cards").append(root);

    const row = make("tr");
    const nameCell = make("td");
    const link = make("a", label);
    link.href = "#" + id;
    nameCell.append(link);
    const stateCell = make("td");
    row.append(nameCell, make("td", entry.port), stateCell);
    document.querySelector("#printers tbody").append(row);
    const card = {root, parts, stateCell};
    cards.set(label, card);
    return card;
  }

  function showMessage(label, text) {
    const card = cards.get(label);
    if (card) {
      card.parts.message.textContent = text;
    }
  }

  function showState(entry) {
    const card = cards.get(entry.label) || buildCard(entry);
    const text = stateText(entry);
    card.parts.state.textContent = text;
    card.stateCell.textContent = text;
    card.parts.state.className = "state" + (entry.last && !entry.running ? (entry.last.ok ? " ok" : " failed") : "");
    card.parts.bar.value = entry.running ? (entry.percent || 0) : (entry.last ? 100 : 0);
    for (const [slot, value] of Object.entries(entry.values || {})) {
      card.parts.slotRows[Number(slot)].value.textContent = String(value);
    }
  }

  function showChanges(label, printer) {
    const list = cards.get(label).parts.changes;
    list.textContent = "";
    if (!printer.state) {
      return;
    }
    const words = {unchanged: "Unchanged: every slot as the profile says", changed: "Changed", would_change: "Would change (dry run: nothing written)", failed: "Failed"};
    list.append(make("li", words[printer.state] || printer.state));
    for (const change of printer.changes || []) {
      list.append(make("li", "Slot " + change.slot + " (setting " + change.setting + "): " + change.before + " → " +
        change.after + (printer.state === "would_change" ? "" : change.verified ? ", verified" : ", not verified")));
    }
  }

  // This page's buttons for the printer wait while its own request runs
  // (another page's request on it gets a 409 of its own).
  async function run(label, operation, body) {
    const card = cards.get(label);
    for (const button of card.parts.buttons) {
      button.disabled = true;
    }
    try {
      await request(label, operation, body);
    } finally {
      for (const button of card.parts.buttons) {
        button.disabled = false;
      }
      await refresh();
    }
  }

  async function request(label, operation, body) {
    const card = cards.get(label);
    card.parts.message.textContent = "";
    let reply;
    try {
      reply = await fetch(api(label) + "/" + operation, {
        method: "POST",
        headers: {"Content-Type": "application/json"},
        body: typeof body === "string" ? body : JSON.stringify(body),
      });
    } catch (error) {
      showMessage(label, "The server did not answer (" + error.message + "): is dorvel serve still running?");
      return;
    }
    let documentJson;
    try {
      documentJson = await reply.json();
    } catch (error) {
      showMessage(label, "The server answered " + reply.status + " without a document.");
      return;
    }
    const printer = (documentJson.printers || [])[0] || {};
    if (reply.status === 409) {
      showMessage(label, documentJson.error);
      return;
    }
    showMessage(label, errorsOf(documentJson));
    if (operation.startsWith("apply")) {
      showChanges(label, printer);
    }
    if (operation === "set" && printer.ok) {
      for (const row of card.parts.slotRows) {
        row.input.value = "";
      }
    }
  }

  async function download(label) {
    showMessage(label, "");
    const reply = await fetch(api(label) + "/profile");
    const text = await reply.text();
    if (!reply.ok) {
      let words = "No profile: the printer could not be read.";
      try {
        words = errorsOf(JSON.parse(text)) || words;
      } catch (error) {
        words = "The server answered " + reply.status + ".";
      }
      showMessage(label, words);
      return;
    }
    const link = make("a");
    link.href = URL.createObjectURL(new Blob([text], {type: "application/json"}));
    link.download = label.replace(/[^A-Za-z0-9._-]/g, "_") + ".json";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function listen() {
    const events = new EventSource("/api/events");
    const connection = document.getElementById("connection");
    events.addEventListener("open", () => {
      connection.textContent = "Connected: changes show as they happen.";
    });
    events.addEventListener("error", () => {
      connection.textContent = "Not connected to dorvel serve; trying again…";
    });
    events.addEventListener("state", (event) => showState(JSON.parse(event.data)));
    events.addEventListener("progress", (event) => {
      const progress = JSON.parse(event.data);
      const card = cards.get(progress.printer);
      if (card) {
        card.parts.bar.value = progress.percent;
        const text = "Running " + progress.command + " (" + progress.percent + "%)";
        card.parts.state.textContent = text;
        card.stateCell.textContent = text;
      }
    });
  }

  async function refresh() {
    try {
      const reply = await fetch("/api/printers");
      if (reply.ok) {
        for (const entry of (await reply.json()).printers) {
          showState(entry);
        }
      }
    } catch (error) {
      // the events' status line says the server is gone
    }
  }

  async function start() {
    const reply = await fetch("/api/printers");
    if (!reply.ok) {
      document.getElementById("connection").textContent =
        "Not let in (" + reply.status + "): open the address that dorvel serve printed.";
      return;
    }
    const list = await reply.json();
    for (const entry of list.printers) {
      showState(entry);
    }
    listen();
  }

  start();
})();
