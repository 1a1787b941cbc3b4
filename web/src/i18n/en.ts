// Filled in by the translation tables; every catalogue key must be present.
export const en: Readonly<Record<string, string>> = {};
