// The page's entry to the native core: the call protocol and the operations.
export { callCore, callCoreNumber } from "./call";
export type { CoreBuffer } from "./call";
export {
  canCoalesce,
  corePageAt,
  historyOverBudget,
  mmToPx,
  pageCount,
  pageScan,
  pageTarget,
  viewColumns,
  viewPageAt,
  viewX,
  viewY,
} from "./operations";
