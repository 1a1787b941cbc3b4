// Filled in by the translation tables; every catalogue key must be present.
export const es: Readonly<Record<string, string>> = {};
