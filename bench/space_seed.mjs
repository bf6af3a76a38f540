// Seeds one space of many activities (three tags each) through a backup import, for the
// space-screen benchmarks. Answers the space's id.

import { randomUUID } from "node:crypto";

const { connect, request } = await import("../ui/e2e/bridge.mjs");

export async function seedBigSpace(server, count) {
  const { ws } = await connect(
    `ws://127.0.0.1:${server.port}/bridge?token=${server.token}`,
  );
  const spaceId = randomUUID();
  const now = Date.now();
  const tags = [
    "diseño",
    "cliente",
    "urgente",
    "revisión",
    "backend",
    "ux",
  ].map((name, i) => ({
    id: randomUUID(),
    ownerId: "",
    spaceId,
    name,
    color: ["#2563eb", "#7c3aed", "#db2777", "#ea580c", "#16a34a", "#0891b2"][
      i
    ],
  }));
  const tasks = Array.from({ length: count }, (_, i) => ({
    id: randomUUID(),
    ownerId: "",
    text: `Actividad ${i + 1} del proyecto grande`,
    done: false,
    startedAt: null,
    finishedAt: null,
    elapsedMs: 0,
    runningSince: null,
    statusId: null,
    spaceId,
    blockId: null,
    parentId: null,
    dueAt: null,
    repeat: null,
    notes: "",
    priority: ["low", "medium", "high", "urgent", null][i % 5],
    pinned: false,
    position: now - i,
    timerMs: 0,
    createdBy: null,
    tags: [tags[i % 6], tags[(i + 1) % 6], tags[(i + 2) % 6]],
    createdAt: now - i * 1000,
    updatedAt: now - i * 1000,
  }));
  const backup = {
    app: "pluro",
    version: 2,
    exportedAt: now,
    spaces: [
      {
        id: spaceId,
        ownerId: "",
        name: "Proyecto grande",
        icon: null,
        color: null,
      },
    ],
    blocks: [],
    statuses: [],
    tags,
    tasks,
  };
  const answer = await request(
    ws,
    { id: 1, command: "importBackup", args: { text: JSON.stringify(backup) } },
    600_000,
  );
  ws.terminate();
  if (!answer.ok) throw new Error(`importBackup: ${answer.error}`);
  return spaceId;
}
