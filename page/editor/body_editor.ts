// The composition root of an editor: the core, its paginator, its picture
// frame and its bindings, wired here so that no layer imports one above it.

import type { EditHistory, SelectionScope } from "./history/history";
import { moveTableColumn } from "./commands/tables";
import { bindEditor } from "./input/bindings";
import { Paginator } from "./layout/paginator";
import { Editor, type EditorPaginator } from "./state/editor";
import { AlignmentGuide } from "./view/alignment_guide";
import { ColumnGrips } from "./view/column_grips";
import { ColumnResize } from "./view/column_resize";
import { selectInPageArea } from "./view/page_area_selection";
import { OverlayFrame } from "./view/picture_frame";

export interface EditorOptions {
  /** The editable element. */
  flow: HTMLElement;
  /** Container of the page sheets (for the default paginator). */
  sheets?: HTMLElement;
  /** The page stack holding sheets, flow and overlays (for the default paginator). */
  stack?: HTMLElement;
  /** Style elements for the default paginator's page rules and view rules (it adds its own without them). */
  pageStyle?: HTMLStyleElement;
  viewStyle?: HTMLStyleElement;
  /** The picture frame, with a child of class "handle". */
  overlay: HTMLElement;
  /** The multi-line plain-text input; without it there is no plain-text mode. */
  plainInput?: HTMLTextAreaElement | null;
  paginator?: EditorPaginator;
  history?: EditHistory;
  /** True for header and footer editors. */
  auxiliary?: boolean;
  /** For auxiliary editors: the area being edited. */
  selectionScope?: SelectionScope | null;
  /** The scrolling area around the pages (default: the flow's enclosing ".stage"). */
  stage?: HTMLElement;
}

/** Builds an editor with its listeners installed. */
export function createEditor(options: EditorOptions): Editor {
  let paginator = options.paginator;
  let own: Paginator | null = null;
  if (!paginator) {
    if (!options.sheets || !options.stack)
      throw new Error("The editor needs page sheets and a page stack");
    own = new Paginator(
      options.flow,
      options.sheets,
      options.stack,
      options.pageStyle,
      options.viewStyle,
      // Pushes drawn as translations wherever they end units where margins would.
      { translations: true },
    );
    paginator = own;
  }
  const editor = new Editor({ ...options, paginator });
  // Background layout moves blocks too: the frame follows, and so do views
  // of the layout (page count, status).
  own?.onBackgroundLayout(() => {
    editor.placeImageFrame();
    editor.emit("layout");
  });
  // Header and footer editors select pictures without showing a frame.
  if (!options.auxiliary) editor.frame = new OverlayFrame(editor);
  bindEditor(editor);
  // Only the body's pages take presses beside the text.
  if (own && !options.auxiliary) selectInPageArea(editor, own);
  // The column tools are the body's: header and footer tables have none.
  if (!options.auxiliary) installColumnTools(editor, options);
  return editor;
}

function installColumnTools(editor: Editor, options: EditorOptions): void {
  const stage =
    options.stage ?? options.flow.closest<HTMLElement>(".stage") ?? options.flow.parentElement;
  if (!stage) return;
  new ColumnResize(editor, new AlignmentGuide(editor, stage));
  new ColumnGrips(editor, stage, (table, from, to) => moveTableColumn(editor, table, from, to));
}
