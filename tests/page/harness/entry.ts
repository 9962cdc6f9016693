// Test harness bundle: the page's core calls and host bridge, reachable from
// Playwright through window.__penrookTest.
import * as core from "../../../page/core";
import * as host from "../../../page/session/host";
import * as flowHtml from "../../../page/editor/document/flow_html";
import * as history from "../../../page/editor/history/history";
import * as pageSetup from "../../../page/editor/document/page_setup";
import * as tableGrid from "../../../page/editor/document/table_grid";
import * as documentHtml from "../../../page/formats/document_html";
import * as docx from "../support/docx_page";
import * as docxWriter from "../support/docx_writer_page";
import * as historyScript from "./history_script";
import * as paginator from "../../../page/editor/layout/paginator";
import * as pagination from "./pagination_fixture";
import * as paginationEdits from "./pagination_edits";
import * as paginationLiteral from "./pagination_literal";
import * as paginationPlaces from "./pagination_places";
import * as zip from "../support/zip_in_page";
import * as session from "../../../page/session/session";
import * as printing from "../../../page/session/printing";
import * as updateCheck from "../../../page/shell/update_check";

const harness = {
  core,
  host,
  flowHtml,
  history,
  pageSetup,
  tableGrid,
  documentHtml,
  docx,
  docxWriter,
  historyScript,
  paginator,
  pagination,
  paginationEdits,
  paginationLiteral,
  paginationPlaces,
  zip,
  session,
  printing,
  updateCheck,
};

declare global {
  interface Window {
    __penrookTest: typeof harness;
  }
}

window.__penrookTest = harness;
