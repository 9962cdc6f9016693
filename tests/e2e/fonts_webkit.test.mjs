// Word's common families in the desktop engine: in the real application's
// page in WebKitGTK, text in Calibri, Cambria, Arial, Arial Narrow, Times New
// Roman or Courier New takes the widths of the Debian font made to match it,
// in every face, with the system's font aliases and without them, and an
// installed Calibri wins over its twin.
import { test } from "node:test";
import assert from "node:assert/strict";

import { openApp } from "./lib/app_driver.mjs";
import {
  configWithCalibri,
  configWithoutAliases,
  FACES,
  measureTwins,
  mismatches,
  REAL_CALIBRI,
  REAL_CALIBRI_FACES,
  TWINS,
} from "../page/support/font_twins.mjs";

async function appMismatches(env, twins = TWINS, faces = FACES) {
  const app = await openApp({ env });
  try {
    await app.run("while (!window.__penrook?.editor) await new Promise((r) => setTimeout(r, 20));");
    const measured = await app.run(
      `return await (${measureTwins})(window.__penrook.editor, ${JSON.stringify(twins)}, ${JSON.stringify(faces)});`,
    );
    return mismatches(measured);
  } finally {
    await app.close();
  }
}

test("text in each of Word's families takes its twin's widths in every face", async () => {
  assert.deepEqual(await appMismatches({}), []);
});

// Each configuration is a font configuration file of font_twins.mjs.
for (const [name, config, twins, faces] of [
  [
    "the stylesheet alone maps the families where the system has no font aliases",
    configWithoutAliases,
    TWINS,
    FACES,
  ],
  ["an installed Calibri wins over its twin", configWithCalibri, REAL_CALIBRI, REAL_CALIBRI_FACES],
]) {
  test(name, async () => {
    const { file, remove } = config();
    try {
      assert.deepEqual(await appMismatches({ FONTCONFIG_FILE: file }, twins, faces), []);
    } finally {
      remove();
    }
  });
}
