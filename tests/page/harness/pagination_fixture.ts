// Page stacks for pagination tests and benchmarks, built in the harness
// page: a stage, a page stack with its sheets container and an editable flow
// styled by the real document stylesheet, and a paginator over them. A stack
// is named by its flow's id, so that two stacks (one paginated
// incrementally, one from scratch) can sit in one document.

import {
  DEFAULT_PAGE_SETUP,
  pageGeometry,
  type PageGeometry,
} from "../../../page/editor/document/page_setup";
import { Paginator, type PaginatorOptions } from "../../../page/editor/layout/paginator";
import { listUnits, topOf } from "../../../page/editor/layout/units";
import { documentStylesheet } from "../../../page/formats/document_html";

export interface PaginationFixture {
  stage: HTMLElement;
  stack: HTMLElement;
  sheets: HTMLElement;
  flow: HTMLElement;
  paginator: Paginator;
}

/** The frame styles the page gives the stack, sheets and flow. */
const FRAME_CSS = `
.pf-stage { position: relative; overflow: auto; width: 100%; height: 100%; }
.pf-stack { position: relative; margin: 24px auto; }
.pf-sheets { position: absolute; inset: 0; }
.pf-sheets > .sheet { position: absolute; background: #fff; }
.pf-flow { position: absolute; outline: none; }
`;

const installed = new Set<string>();

function installStyles(flowId: string): void {
  if (installed.has(flowId)) return;
  installed.add(flowId);
  const style = document.createElement("style");
  style.textContent = (installed.size === 1 ? FRAME_CSS : "") + documentStylesheet(`#${flowId}`);
  document.head.append(style);
}

/** A stack in a stage of the given size (the stage scrolls), paginated with `geometry`. */
export function buildStack(
  flowId = "flow",
  geometry: PageGeometry = pageGeometry(DEFAULT_PAGE_SETUP),
  stageHeight = 800,
  options: PaginatorOptions = {},
): PaginationFixture {
  installStyles(flowId);
  document.documentElement.style.margin = "0";
  document.body.style.margin = "0";
  const stage = document.createElement("div");
  stage.className = "pf-stage";
  stage.style.height = `${stageHeight}px`;
  const stack = document.createElement("div");
  stack.className = "pf-stack";
  const sheets = document.createElement("div");
  sheets.className = "pf-sheets";
  const flow = document.createElement("div");
  flow.className = "pf-flow";
  flow.id = flowId;
  flow.contentEditable = "true";
  flow.innerHTML = "<p><br></p>";
  stack.append(sheets, flow);
  stage.append(stack);
  document.body.append(stage);
  const paginator = new Paginator(flow, sheets, stack, undefined, undefined, options);
  paginator.setGeometry(geometry);
  paginator.update();
  paginator.finish();
  return { stage, stack, sheets, flow, paginator };
}

/** Everything pagination decides, with the flow's id taken out of the selectors. */
export interface PaginationSnapshot {
  pages: number;
  columns: number;
  /** Selector → margin-top of each page rule, in rule order. */
  rules: string[];
  /** Selector → translation of each view rule, in rule order. */
  viewRules: string[];
  /** Flow y of each unit's top: the pushes as laid out, not only as listed. */
  tops: number[];
  stack: string;
  sheets: string[];
}

/** The pagination results held by a stack's page, view rules, sheets and stack. */
export function describeStack(
  fixture: PaginationFixture,
  pages: number,
  columns: number,
  pageRules: CSSStyleSheet,
  viewRules: CSSStyleSheet,
): PaginationSnapshot {
  const { stack, flow } = fixture;
  const prefix = `#${flow.id}`;
  const plain = (selector: string): string => selector.replace(prefix, "#flow");
  const rules = Array.from(pageRules.cssRules, (rule) => {
    const style = rule as CSSStyleRule;
    return `${plain(style.selectorText)} → ${style.style.getPropertyValue("margin-top")} ${style.style.getPropertyPriority("margin-top")}`;
  });
  const translations = Array.from(viewRules.cssRules, (rule) => {
    const style = rule as CSSStyleRule;
    return `${plain(style.selectorText)} → ${style.style.getPropertyValue("translate")}`;
  });
  const sheets = Array.from(
    fixture.sheets.children,
    (sheet) => `${sheet.className} ${(sheet as HTMLElement).style.cssText}`,
  );
  return {
    pages,
    columns,
    rules,
    viewRules: translations,
    tops: listUnits(flow).map((unit) => topOf(flow, unit.element)),
    stack: `${stack.style.width} ${stack.style.height} ${stack.getAttribute("data-columns") ?? "-"}`,
    sheets,
  };
}

export function snapshot(fixture: PaginationFixture): PaginationSnapshot {
  const { paginator } = fixture;
  return describeStack(
    fixture,
    paginator.pages,
    paginator.columns,
    paginator.sheet,
    paginator.viewSheet,
  );
}

/**
 * A stack whose flow no paginator watches, for the literal algorithm of
 * pagination_literal.ts.
 */
export function buildBareStack(flowId: string): PaginationFixture {
  const fixture = buildStack(flowId);
  fixture.paginator.dispose();
  return fixture;
}

/**
 * Paginates a copy of `fixture`'s flow from scratch in the stack of
 * `reference`: every record and rule of the reference paginator is
 * forgotten and every unit measured again. The reference keeps its own
 * memory of core answers between calls (answers of a pure function), which
 * only spares repeated round trips.
 */
export function freshSnapshot(
  fixture: PaginationFixture,
  reference: PaginationFixture,
): PaginationSnapshot {
  const paginator = reference.paginator;
  reference.flow.innerHTML = fixture.flow.innerHTML;
  paginator.setGeometry(fixture.paginator.geometry!);
  paginator.setView(fixture.paginator.view, fixture.paginator.availableWidth);
  paginator.invalidate();
  paginator.update();
  paginator.finish();
  return snapshot(reference);
}

/** A unit in view that starts outside a text area, or crosses its bottom without starting at its top. */
export interface MisplacedUnit {
  tag: string;
  top: number;
  /** Its top's distance below the top of its page's text area. */
  offset: number;
  height: number;
}

/** The units that show in the stage, and those of them that no text area holds. */
export function unitsInView(fixture: PaginationFixture): {
  inView: number;
  misplaced: MisplacedUnit[];
} {
  const { paginator } = fixture;
  const contentHeight = paginator.geometry!.contentHeight;
  const view = fixture.stage.getBoundingClientRect();
  const misplaced: MisplacedUnit[] = [];
  let inView = 0;
  for (const { element } of paginator.units()) {
    const box = element.getBoundingClientRect();
    if (box.bottom < view.top || box.top > view.bottom) continue;
    inView++;
    const top = paginator.topOf(element);
    const offset = top - Math.floor(top / paginator.pitch) * paginator.pitch;
    const height = element.offsetHeight;
    const fits = offset + height <= contentHeight + 0.5;
    if (offset > contentHeight || (!fits && offset > 0.5))
      misplaced.push({ tag: element.tagName.toLowerCase(), top, offset, height });
  }
  return { inView, misplaced };
}

export function removeStack(fixture: PaginationFixture): void {
  fixture.paginator.dispose();
  fixture.stage.remove();
}
