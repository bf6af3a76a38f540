// Measures the space screen with 10,000 activities (three tags each) in one space, in
// headless Chromium against `pluro serve`, and prints the median of 5 runs of:
//   - selecting the space until its first row is drawn, on a freshly loaded page (its first
//     visit), and again after visiting another space (a return, drawn from what is kept),
//   - while scrolling the list from top to bottom, 90 % of a screen per frame: how many
//     main-thread tasks took 50 ms or more (and the longest of them; 0 when none did), and the
//     longest time between two drawn frames,
//   - clicking a done check until the row shows it done, and until the row has left,
//   - typing in quick add + Enter until the new row is drawn.
// Run: PLURO_BIN=build/host/pluro QTWEBENGINE_DISABLE_SANDBOX=1 node bench/space_view.mjs
// With WINDOW=1 (under a display, e.g. xvfb-run -a) the same runs are measured in the desktop
// window itself: the data folder seeded through serve mode is then opened by the window,
// which is driven through the web engine's remote-debugging port.

import { createRequire } from "node:module";
import { seedBigSpace } from "./space_seed.mjs";

const require = createRequire(new URL("../ui/package.json", import.meta.url));
const { launchChromium } = await import("../ui/e2e/browser.mjs");
const WebSocket = require("ws");
const { spawn } = await import("node:child_process");
const { startServe } = await import("../ui/e2e/serve.mjs");

const COUNT = Number(process.env.COUNT ?? 10_000);
const RUNS = Number(process.env.RUNS ?? 5);

const WINDOW = process.env.WINDOW === "1";
const server = await startServe({ timeoutMs: 60_000 });

await seedBigSpace(server, COUNT);
if (process.env.VERBOSE) console.log("imported");

// Every step runs inside the page, so one driver serves both: playwright's page in headless
// Chromium, or the window's page through the remote-debugging protocol (the window's engine
// offers no browser contexts, which playwright needs to attach).
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function windowDriver(port) {
  let address;
  for (let tries = 0; !address; tries += 1) {
    try {
      const list = await (
        await fetch(`http://127.0.0.1:${port}/json/list`)
      ).json();
      address = list.find((t) => t.type === "page")?.webSocketDebuggerUrl;
    } catch {
      /* not listening yet */
    }
    if (!address) {
      if (tries > 600) throw new Error("the window never offered its page");
      await pause(100);
    }
  }
  const socket = new WebSocket(address, { maxPayload: 256 * 1024 * 1024 });
  await new Promise((resolve, reject) => {
    socket.once("open", resolve);
    socket.once("error", reject);
  });
  let id = 0;
  const send = (method, params) =>
    new Promise((resolve, reject) => {
      const mine = ++id;
      const onMessage = (data) => {
        const message = JSON.parse(String(data));
        if (message.id !== mine) return;
        socket.off("message", onMessage);
        if (message.error) reject(new Error(message.error.message));
        else if (message.result?.exceptionDetails)
          reject(new Error(JSON.stringify(message.result.exceptionDetails)));
        else resolve(message.result?.result?.value);
      };
      socket.on("message", onMessage);
      socket.send(JSON.stringify({ id: mine, method, params }));
    });
  return {
    evaluate: (fn, arg) =>
      send("Runtime.evaluate", {
        expression: `(${fn.toString()})(${JSON.stringify(arg ?? null)})`,
        awaitPromise: true,
        returnByValue: true,
      }),
    close: () => socket.close(),
  };
}

// In the window: serve mode lets go of the seeded folder and the window opens it.
let browser;
let windowProcess;
let windowPage;
if (WINDOW) {
  await server.stop({ keepData: true });
  const PORT = 9334;
  windowProcess = spawn(process.env.PLURO_BIN, ["--data-dir", server.dataDir], {
    env: { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: String(PORT) },
    stdio: "ignore",
  });
  windowPage = await windowDriver(PORT);
} else {
  browser = await launchChromium();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = {
  firstRow: [],
  firstRowAgain: [],
  scrollTasksOver50ms: [],
  longestScrollTaskOver50ms: [],
  longestScrollFrame: [],
  completeToChecked: [],
  completeToGone: [],
  quickAddToRow: [],
};

/** Waits until the check (an expression evaluated in the page) holds; survives a reload. */
const until = async (page, check, timeoutMs = 120_000) => {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    // A check sent while the page navigates may never be answered: it gets a second.
    const held = await Promise.race([
      page
        .evaluate(
          (expression) => Boolean(new Function(`return (${expression})`)()),
          check,
        )
        .catch(() => false),
      pause(1000).then(() => false),
    ]);
    if (held) return;
    if (Date.now() > deadline) throw new Error(`never true: ${check}`);
    await pause(20);
  }
};
// The window on a data folder without a session opens on the welcome screen: go on without
// an account, as a returning user's window would.
if (WINDOW) {
  await until(windowPage, `document.querySelector('.welcome-card, .space-list')`);
  await windowPage.evaluate(() =>
    [...document.querySelectorAll('.welcome-card button')].find((b) => b.textContent === 'Entrar sin cuenta')?.click(),
  );
}
const spaceButton = (name) =>
  `[...document.querySelectorAll('.space-list .space-main')].find((b) => b.textContent.includes(${JSON.stringify(name)}))`;
/** Selects "Personal" (no activities) and waits until it shows, without the big space's rows. */
const showPersonal = async (page) => {
  await until(page, spaceButton("Personal"));
  await page.evaluate(
    (check) => new Function(`return (${check})`)().click(),
    spaceButton("Personal"),
  );
  await until(
    page,
    `document.querySelector('.home-title')?.textContent === 'Personal' && !document.querySelector('article.task-row')`,
  );
};

for (let run = 0; run < RUNS; run += 1) {
  if (process.env.VERBOSE) console.log("run", run);
  let page = windowPage;
  // Every run starts on a freshly loaded page, so its first visit to the big space is one.
  if (!WINDOW) {
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(server.url);
  } else if (run > 0) {
    await page.evaluate(() => location.reload()).catch(() => undefined);
    await pause(500);
  }
  await showPersonal(page);
  await until(page, spaceButton("Proyecto grande"));
  // Selecting the space until the first row is drawn.
  const selectBig = () =>
    page.evaluate(async () => {
      const start = performance.now();
      const button = [
        ...document.querySelectorAll(".space-list .space-main"),
      ].find((b) => b.textContent.includes("Proyecto grande"));
      button.click();
      await new Promise((resolve) => {
        const check = () =>
          // "Personal" holds no activities, so any row is one of the big space's.
          document.querySelector("article.task-row")
            ? resolve()
            : requestAnimationFrame(check);
        check();
      });
      await new Promise((r) => requestAnimationFrame(() => r()));
      return performance.now() - start;
    });
  results.firstRow.push(await selectBig());
  // Back to "Personal", then to the big space again.
  await showPersonal(page);
  await pause(300);
  results.firstRowAgain.push(await selectBig());
  await pause(500);

  if (process.env.VERBOSE) console.log("first row", results.firstRow.at(-1));

  // Scrolling from top to bottom: the main-thread tasks of 50 ms or more (the browser reports
  // only those), and the longest time between two drawn frames, which bounds every task.
  const scroll = await page.evaluate(async () => {
    const long = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) long.push(entry.duration);
    });
    observer.observe({ type: "longtask", buffered: false });
    const scroller = document.querySelector(".list-scroller");
    let frameMax = 0;
    let last = performance.now();
    while (
      scroller.scrollTop + scroller.clientHeight <
      scroller.scrollHeight - 2
    ) {
      scroller.scrollTop += scroller.clientHeight * 0.9;
      await new Promise((r) => requestAnimationFrame(() => r()));
      const t = performance.now();
      frameMax = Math.max(frameMax, t - last);
      last = t;
    }
    await new Promise((r) => setTimeout(r, 100));
    observer.disconnect();
    return { long, frameMax };
  });
  results.scrollTasksOver50ms.push(scroll.long.length);
  results.longestScrollTaskOver50ms.push(Math.max(0, ...scroll.long));
  results.longestScrollFrame.push(scroll.frameMax);

  // Clicking a done check until the row shows it done (the action), and until the row has
  // left the list (600 ms of that is the intended leaving animation).
  await page.evaluate(() => {
    document.querySelector(".list-scroller").scrollTop = 0;
  });
  await pause(200);
  const completion = await page.evaluate(async () => {
    const row = document.querySelector("article.task-row");
    const text = row.getAttribute("aria-label");
    const start = performance.now();
    row.querySelector(".done-check").click();
    const rowOf = () =>
      [...document.querySelectorAll("article.task-row")].find(
        (r) => r.getAttribute("aria-label") === text,
      );
    let checked = 0;
    await new Promise((resolve) => {
      const check = () => {
        const now = rowOf();
        if (
          !checked &&
          (!now ||
            now.querySelector(".done-check")?.getAttribute("aria-checked") ===
              "true")
        ) {
          checked = performance.now() - start;
        }
        if (now) requestAnimationFrame(check);
        else resolve();
      };
      check();
    });
    return { checked, gone: performance.now() - start };
  });
  results.completeToChecked.push(completion.checked);
  results.completeToGone.push(completion.gone);

  // Quick add: Enter until the new row is drawn.
  const label = `Nueva ${run}`;
  await page.evaluate((text) => {
    // As typing does: the value through the element's own setter, then an input event.
    const input = document.querySelector(".quick-add-input");
    Object.getOwnPropertyDescriptor(
      HTMLInputElement.prototype,
      "value",
    ).set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, label);
  results.quickAddToRow.push(
    await page.evaluate(async (text) => {
      const input = document.querySelector(".quick-add-input");
      const start = performance.now();
      input.dispatchEvent(
        new KeyboardEvent("keydown", { key: "Enter", bubbles: true }),
      );
      await new Promise((resolve) => {
        const check = () =>
          [...document.querySelectorAll("article.task-row")].some(
            (r) => r.getAttribute("aria-label") === text,
          )
            ? resolve()
            : requestAnimationFrame(check);
        check();
      });
      return performance.now() - start;
    }, label),
  );
  // The next page opens on "Personal", the space last chosen, so its visit to the big space
  // is a first one.
  await showPersonal(page);
  await pause(300);
  if (!WINDOW) await page.close();
}

console.log(
  `${COUNT} activities with three tags each, ${WINDOW ? "desktop window" : "headless Chromium"}, median of ${RUNS} runs:`,
);
for (const [name, values] of Object.entries(results)) {
  const unit = name === "scrollTasksOver50ms" ? "" : " ms";
  console.log(
    `  ${name}: ${median(values).toFixed(0)}${unit}   (runs: ${values.map((v) => v.toFixed(0)).join(", ")})`,
  );
}
if (WINDOW) {
  windowPage.close();
  windowProcess.kill("SIGTERM");
  await new Promise((r) => windowProcess.once("exit", r));
  await server.stop();
} else {
  await browser.close();
  await server.stop();
}
