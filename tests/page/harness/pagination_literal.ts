// The pagination algorithm written out literally, step by step and with
// nothing skipped, as the referee of the paginator's results: delete every
// rule, measure each unit in order after the pushes before it, ask the core
// for its target, push it with a rule and up to three corrections, count
// the pages, keep exactly that many sheets, and draw the view from scratch.
// It shares no code with the paginator; only the core's answers are
// remembered by their exact arguments (the core is a pure function), to keep
// the tests quick.

import { corePageAt, pageCount, pageTarget, viewColumns, viewX, viewY } from "../../../page/core";
import type { PageGeometry } from "../../../page/editor/document/page_setup";
import type { PaginationFixture } from "./pagination_fixture";

const GAP = 24;
const answers = new Map<string, number>();

function ask(name: string, args: number[], call: () => number): number {
  const key = `${name}:${args.join(",")}`;
  let answer = answers.get(key);
  if (answer === undefined) {
    answer = call();
    answers.set(key, answer);
  }
  return answer;
}

interface Unit {
  element: HTMLElement;
  selector: string;
}

function units(flow: HTMLElement): Unit[] {
  const out: Unit[] = [];
  Array.from(flow.children).forEach((child, i) => {
    const selector = `#${flow.id} > :nth-child(${i + 1})`;
    if (child.tagName === "UL" || child.tagName === "OL") {
      Array.from(child.children).forEach((item, j) =>
        out.push({ element: item as HTMLElement, selector: `${selector} > :nth-child(${j + 1})` }),
      );
    } else {
      out.push({ element: child as HTMLElement, selector });
    }
  });
  return out;
}

function top(flow: HTMLElement, element: HTMLElement): number {
  let y = 0;
  for (
    let node: Element | null = element;
    node && node !== flow;
    node = (node as HTMLElement).offsetParent
  ) {
    y += (node as HTMLElement).offsetTop;
  }
  return y;
}

function styleSheet(fixture: PaginationFixture, kind: string): CSSStyleSheet {
  let style = document.querySelector<HTMLStyleElement>(
    `style[data-literal="${fixture.flow.id}-${kind}"]`,
  );
  if (!style) {
    style = document.createElement("style");
    style.dataset.literal = `${fixture.flow.id}-${kind}`;
    document.head.append(style);
  }
  return style.sheet!;
}

function clear(sheet: CSSStyleSheet): void {
  while (sheet.cssRules.length) sheet.deleteRule(0);
}

/**
 * Paginates `fixture` (whose flow has no paginator of its own) with
 * `geometry` and the arrangement `view` in `availableWidth`; answers the
 * page count and the page and view rule lists.
 */
export function paginateLiterally(
  fixture: PaginationFixture,
  geometry: PageGeometry,
  view: string,
  availableWidth: number,
): { pages: number; columns: number; pageRules: CSSStyleSheet; viewRules: CSSStyleSheet } {
  const { flow, sheets, stack } = fixture;
  flow.style.left = `${geometry.left}px`;
  flow.style.top = `${geometry.top}px`;
  flow.style.width = `${geometry.contentWidth}px`;
  const pageRules = styleSheet(fixture, "page");
  const viewRules = styleSheet(fixture, "view");
  clear(pageRules);
  clear(viewRules);
  const pitch = geometry.height + GAP;

  let maxBottom = 0;
  let forced = -1;
  for (const unit of units(flow)) {
    let y = top(flow, unit.element);
    const height = unit.element.offsetHeight;
    const target = ask("target", [y, height, pitch, geometry.contentHeight, forced], () =>
      pageTarget(y, height, pitch, geometry.contentHeight, forced),
    );
    if (target >= 0 && target > y) {
      let margin = Number.parseFloat(getComputedStyle(unit.element).marginTop);
      if (Number.isNaN(margin)) margin = 0;
      pageRules.insertRule(
        `${unit.selector} { margin-top: ${margin}px !important; }`,
        pageRules.cssRules.length,
      );
      const rule = pageRules.cssRules[pageRules.cssRules.length - 1] as CSSStyleRule;
      for (let i = 0; i < 3 && Math.abs(top(flow, unit.element) - target) > 0.5; i++) {
        margin += target - top(flow, unit.element);
        rule.style.setProperty("margin-top", `${margin}px`, "important");
      }
      y = top(flow, unit.element);
    }
    const isBreak = unit.element.tagName === "HR" && unit.element.classList.contains("page-break");
    forced = isBreak ? Math.floor(y / pitch) : -1;
    maxBottom = Math.max(maxBottom, y + height);
  }
  const pages = ask("count", [maxBottom, pitch, forced], () => pageCount(maxBottom, pitch, forced));

  const sheetElements = Array.from(sheets.children).filter((child) =>
    child.classList.contains("sheet"),
  );
  while (sheetElements.length > pages) sheetElements.pop()!.remove();
  while (sheetElements.length < pages) {
    const sheet = document.createElement("div");
    sheet.className = "sheet";
    sheets.append(sheet);
    sheetElements.push(sheet);
  }

  const arrangement = { vertical: 0, horizontal: 1, grid: 2 }[view] ?? 0;
  const columns = ask("columns", [pages, arrangement, availableWidth, geometry.width], () =>
    viewColumns(pages, arrangement, availableWidth, geometry.width),
  );
  const position = (page: number): { x: number; y: number } => ({
    x: ask("x", [page, columns, geometry.width], () => viewX(page, columns, geometry.width)),
    y: ask("y", [page, columns, geometry.height], () => viewY(page, columns, geometry.height)),
  });
  sheetElements.forEach((sheet, i) => {
    const style = (sheet as HTMLElement).style;
    const at = position(i);
    style.left = `${at.x}px`;
    style.top = `${at.y}px`;
    style.width = `${geometry.width}px`;
    style.height = `${geometry.height}px`;
  });
  stack.style.width = `${columns * (geometry.width + GAP) - GAP}px`;
  let stackHeight = position(pages - 1).y + geometry.height;
  if (columns > 1) {
    for (const unit of units(flow)) {
      const y = top(flow, unit.element);
      const page = ask("page", [y, pitch, pages], () => corePageAt(y, pitch, pages));
      const at = position(page);
      const dy = at.y - page * pitch;
      viewRules.insertRule(
        `${unit.selector} { translate: ${at.x}px ${dy}px; }`,
        viewRules.cssRules.length,
      );
      stackHeight = Math.max(
        stackHeight,
        geometry.top + y + dy + unit.element.offsetHeight + geometry.bottom,
      );
    }
    stack.setAttribute("data-columns", String(columns));
  } else {
    stack.removeAttribute("data-columns");
  }
  stack.style.height = `${stackHeight}px`;
  return { pages, columns, pageRules, viewRules };
}
