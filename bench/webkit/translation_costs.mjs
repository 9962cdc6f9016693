// Costs of drawing every unit of a 500-page document shifted, in the desktop engine: held
// animations of translate against translate in the style attribute, with the layout and
// frame after each, and an insertion near the start. Not part of any suite.
import { generateDocument } from "../pagination/documents.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";
const app = await openApp();
try {
  await app.run(
    `for(let i=0;i<600;i++){ if (window.__penrook?.editor?.paginator?.geometry) return; await new Promise(r=>setTimeout(r,100)); }`,
  );
  const html = generateDocument(500);
  const r = await app.run(
    `
    const editor = window.__penrook.editor; const p = editor.paginator;
    editor.load(args[0], "Open"); await p.settled();
    p.dispose();
    const frame = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    const units = p.units().map(u => u.element);
    await frame();
    const out = {};
    const t = () => performance.now();
    let s = t();
    const anims = units.map((el, i) => { const a = el.animate([{translate: '0 ' + (i%50) + 'px'},{translate: '0 ' + (i%50) + 'px'}], {duration: 1, fill: 'forwards'}); a.finish(); return a; });
    out.animCreate = t() - s; s = t();
    units[units.length-1].offsetTop; out.animLayout = t() - s; s = t();
    units[0].getBoundingClientRect(); out.animRect = t() - s; s = t();
    await frame(); out.animFrame = t() - s;
    s = t();
    anims.forEach((a, i) => a.effect.setKeyframes([{translate: '0 ' + (i%50+17) + 'px'},{translate: '0 ' + (i%50+17) + 'px'}]));
    out.animSet = t() - s; s = t();
    units[units.length-1].offsetTop; out.animLayout2 = t() - s; s = t();
    await frame(); out.animFrame2 = t() - s;
    s = t();
    anims.slice(0,300).forEach((a, i) => a.effect.setKeyframes([{translate: '0 ' + (i%50+34) + 'px'},{translate: '0 ' + (i%50+34) + 'px'}]));
    units[units.length-1].offsetTop; await frame(); out.anim300 = t() - s;
    s = t();
    // edit near start: insert a paragraph, relayout
    const np = document.createElement('p'); np.textContent = 'hello'; editor.flow.insertBefore(np, units[2]);
    units[units.length-1].offsetTop; out.animInsertLayout = t() - s; s = t();
    await frame(); out.animInsertFrame = t() - s;
    np.remove();
    anims.forEach(a => a.cancel());
    await frame();
    s = t();
    units.forEach((el, i) => { el.style.translate = '0 ' + (i%50) + 'px'; });
    out.inlineSet = t() - s; s = t();
    units[units.length-1].offsetTop; out.inlineLayout = t() - s; s = t();
    await frame(); out.inlineFrame = t() - s;
    s = t();
    units.forEach((el, i) => { el.style.translate = '0 ' + (i%50+17) + 'px'; });
    units[units.length-1].offsetTop; await frame(); out.inline2 = t() - s;
    s = t();
    const np2 = document.createElement('p'); np2.textContent = 'hello'; editor.flow.insertBefore(np2, units[2]);
    units[units.length-1].offsetTop; out.inlineInsertLayout = t() - s; s = t();
    await frame(); out.inlineInsertFrame = t() - s;
    np2.remove();
    units.forEach((el) => el.style.removeProperty('translate'));
    await frame();
    s = t();
    const np3 = document.createElement('p'); np3.textContent = 'hello'; editor.flow.insertBefore(np3, units[2]);
    units[units.length-1].offsetTop; out.plainInsertLayout = t() - s; s = t();
    await frame(); out.plainInsertFrame = t() - s;
    s = t(); for (const el of units) el.offsetTop; out.read8000 = t()-s;
    s = t(); for (const el of units) el.getBoundingClientRect(); out.rects8000 = t()-s;
    return out;`,
    html,
  );
  console.log(JSON.stringify(r, null, 1));
} finally {
  await app.close();
}
