/* Stands in for the MSVC C runtime's start-up, which is not installed here: the C
 * runtime comes from the system's msvcrt.dll, and this calls main as the runtime would. */
extern int main(int argc, char** argv);
extern int __getmainargs(int* argc, char*** argv, char*** env, int expand, int* startInfo);
extern void exit(int code);

void mainCRTStartup(void) {
    int argc = 0;
    int startInfo = 0;
    char** argv = 0;
    char** env = 0;
    __getmainargs(&argc, &argv, &env, 0, &startInfo);
    exit(main(argc, argv));
}
