// Linked into sanitized builds only. Libraries stay loaded once opened, so that the leak report
// at exit can still name the system library (a GL driver, a toolkit plugin) that kept memory,
// and the suppressions match it by name.

extern "C" int dlclose(void*) {
    return 0;
}
