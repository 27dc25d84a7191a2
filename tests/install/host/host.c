/* A host built against an installed vorn: creates a render-core instance from
 * the INI file given, lists the files of the four libraries mapped into the
 * process (one per line, "mapped: PATH"), and deletes the instance. Exit 0
 * when both calls succeed, 1 with the core's result code otherwise. */
#include <stdio.h>
#include <string.h>

#include <vornkg.h>

static uint32_t Spool(void* user_data, const uint8_t* data, uint32_t size) {
    (void)user_data;
    (void)data;
    (void)size;
    return 1;
}

/* Prints each mapped file of the core or a module once. */
static void ListMappedLibraries(void) {
    static const char* const names[] = {"/libvornkg.so", "/libvornht.so", "/libpeldapi.so",
                                        "/libzumod.so"};
    char line[4096], last[4096] = "";
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == NULL) return;
    while (fgets(line, sizeof line, maps) != NULL) {
        char* path = strchr(line, '/');
        if (path == NULL) continue;
        path[strcspn(path, "\n")] = '\0';
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
            if (strstr(path, names[i]) != NULL && strcmp(path, last) != 0) {
                printf("mapped: %s\n", path);
                snprintf(last, sizeof last, "%s", path);
            }
        }
    }
    fclose(maps);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: host INI\n");
        return 2;
    }
    VORN_HANDLE handle = 0;
    uint32_t rc = VORN_CreateInstance(&handle, argv[1], Spool, NULL);
    if (rc != VORN_OK) {
        fprintf(stderr, "VORN_CreateInstance: 0x%08x\n", (unsigned)rc);
        return 1;
    }
    ListMappedLibraries();
    rc = VORN_DeleteInstance(handle);
    if (rc != VORN_OK) {
        fprintf(stderr, "VORN_DeleteInstance: 0x%08x\n", (unsigned)rc);
        return 1;
    }
    printf("instance created and deleted\n");
    return 0;
}
