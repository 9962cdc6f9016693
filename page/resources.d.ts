// Text files bundled into the page as strings (see the loaders in build.mjs).
declare module "*.md" {
  const text: string;
  export default text;
}
declare module "*.txt" {
  const text: string;
  export default text;
}
