// Profiles one step of the space screen with 10,000 activities in headless Chromium against
// `pluro serve`: a CPU profile of the page's JavaScript (the heaviest functions by self time)
// and the main thread's tasks over 20 ms, so a change is made where the time really goes.
// The step is chosen with ACTION:
//   first  (default) selecting the big space until its first row is drawn,
//   scroll  scrolling its list from top to bottom,
//   done    clicking a done check until the row shows it done,
//   leave   the same click until the completed row has left the list (its completion
//           coming back from the core and the views updating, then the leaving fade),
//   add     quick add + Enter until the new row is drawn,
//   tick    five seconds of an activity's clock running (the once-a-second redraw).
// Run: PLURO_BIN=build/host/pluro QTWEBENGINE_DISABLE_SANDBOX=1 node bench/trace_first_row.mjs
// (OUT=DIR also keeps the raw trace and profile there.)

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { seedBigSpace } from "./space_seed.mjs";

const { launchChromium } = await import("../ui/e2e/browser.mjs");
const { startServe } = await import("../ui/e2e/serve.mjs");

const ACTION = process.env.ACTION ?? "first";
const server = await startServe({ timeoutMs: 60_000 });
await seedBigSpace(server, Number(process.env.COUNT ?? 10_000));
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(server.url);
const button = (name) =>
  page.locator(".space-list .space-main", { hasText: name });
await button("Personal").click();
await page.waitForFunction(
  () => document.querySelector(".home-title")?.textContent === "Personal",
);
await page.waitForTimeout(500);
if (ACTION !== "first") {
  // Every other step starts on the big space, already drawn and settled.
  await button("Proyecto grande").click();
  await page.waitForSelector("article.task-row");
  if (ACTION === "tick") {
    await page.locator("article.task-row .clock-button").first().click();
    await page.waitForSelector("article.task-row .clock-display.is-running");
  }
  await page.waitForTimeout(1500);
}

const steps = {
  first: async () => {
    const start = performance.now();
    [...document.querySelectorAll(".space-list .space-main")]
      .find((b) => b.textContent.includes("Proyecto grande"))
      .click();
    await new Promise((resolve) => {
      const check = () =>
        document.querySelector("article.task-row")
          ? resolve()
          : requestAnimationFrame(check);
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => r()));
    return performance.now() - start;
  },
  scroll: async () => {
    const start = performance.now();
    const scroller = document.querySelector(".list-scroller");
    while (
      scroller.scrollTop + scroller.clientHeight <
      scroller.scrollHeight - 2
    ) {
      scroller.scrollTop += scroller.clientHeight * 0.9;
      await new Promise((r) => requestAnimationFrame(() => r()));
    }
    return performance.now() - start;
  },
  done: async () => {
    const row = document.querySelector("article.task-row");
    const start = performance.now();
    row.querySelector(".done-check").click();
    await new Promise((resolve) => {
      const check = () =>
        row.isConnected &&
        row.querySelector(".done-check")?.getAttribute("aria-checked") !==
          "true"
          ? requestAnimationFrame(check)
          : resolve();
      check();
    });
    return performance.now() - start;
  },
  leave: async () => {
    const row = document.querySelector("article.task-row");
    const text = row.getAttribute("aria-label");
    const start = performance.now();
    row.querySelector(".done-check").click();
    await new Promise((resolve) => {
      const check = () =>
        [...document.querySelectorAll("article.task-row")].some(
          (r) => r.getAttribute("aria-label") === text,
        )
          ? requestAnimationFrame(check)
          : resolve();
      check();
    });
    return performance.now() - start;
  },
  add: async () => {
    const input = document.querySelector(".quick-add-input");
    Object.getOwnPropertyDescriptor(
      HTMLInputElement.prototype,
      "value",
    ).set.call(input, "Nueva del perfil");
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((r) => setTimeout(r, 100));
    const start = performance.now();
    input.dispatchEvent(
      new KeyboardEvent("keydown", { key: "Enter", bubbles: true }),
    );
    await new Promise((resolve) => {
      const check = () =>
        [...document.querySelectorAll("article.task-row")].some(
          (r) => r.getAttribute("aria-label") === "Nueva del perfil",
        )
          ? resolve()
          : requestAnimationFrame(check);
      check();
    });
    return performance.now() - start;
  },
  tick: async () => {
    await new Promise((r) => setTimeout(r, 5000));
    return 5000;
  },
};
if (!steps[ACTION]) throw new Error(`unknown ACTION ${ACTION}`);

const cdp = await page.context().newCDPSession(page);
await cdp.send("Profiler.enable");
await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
await browser.startTracing(page, {
  categories: [
    "devtools.timeline",
    "disabled-by-default-devtools.timeline",
    "v8",
    "blink.user_timing",
  ],
});
await cdp.send("Profiler.start");
const took = await page.evaluate(steps[ACTION]);
const { profile } = await cdp.send("Profiler.stop");
const trace = JSON.parse((await browser.stopTracing()).toString());
console.log(`${ACTION}: ${took.toFixed(0)} ms`);

// Self time per function from the sampled profile.
const byId = new Map(profile.nodes.map((n) => [n.id, n]));
const self = new Map();
const dt = profile.timeDeltas;
for (let i = 0; i < profile.samples.length; i += 1) {
  const node = byId.get(profile.samples[i]);
  const f = node.callFrame;
  const key = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
  self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
}
console.log("heaviest functions (self ms):");
for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25))
  console.log(`  ${v.toFixed(1).padStart(7)}  ${k}`);

const events = trace.traceEvents ?? trace;
const main = events.find(
  (e) => e.name === "thread_name" && e.args?.name === "CrRendererMain",
);
const mainTasks = events.filter(
  (e) =>
    e.ph === "X" &&
    e.tid === main?.tid &&
    e.pid === main?.pid &&
    e.name === "RunTask",
);
const busy = mainTasks.reduce((sum, e) => sum + e.dur, 0) / 1000;
const longest = mainTasks.reduce((m, e) => Math.max(m, e.dur), 0) / 1000;
console.log(
  `main thread: ${busy.toFixed(0)} ms busy in tasks, longest task ${longest.toFixed(0)} ms`,
);
const tasks = mainTasks
  .filter((e) => e.dur > 20_000)
  .sort((a, b) => a.ts - b.ts);
const t0 = tasks[0]?.ts ?? 0;
console.log("main-thread tasks over 20 ms (start, duration, what):");
for (const task of tasks) {
  const inside = events.filter(
    (e) =>
      e.ph === "X" &&
      e.tid === task.tid &&
      e.pid === task.pid &&
      e.ts >= task.ts &&
      e.ts + e.dur <= task.ts + task.dur &&
      e.dur > 5_000 &&
      e !== task,
  );
  const names = [
    ...new Set(
      inside.map(
        (e) =>
          `${e.name}${e.args?.data?.type ? `(${e.args.data.type})` : ""}:${(e.dur / 1000).toFixed(0)}`,
      ),
    ),
  ].slice(0, 8);
  console.log(
    `  +${((task.ts - t0) / 1000).toFixed(0).padStart(5)} ms ${(task.dur / 1000).toFixed(0).padStart(5)} ms  ${names.join(" ")}`,
  );
}
if (process.env.OUT) {
  writeFileSync(join(process.env.OUT, "trace.json"), JSON.stringify(trace));
  writeFileSync(
    join(process.env.OUT, "profile.cpuprofile"),
    JSON.stringify(profile),
  );
}
await browser.close();
await server.stop();
