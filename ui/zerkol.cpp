/*
 * Prints a one-line notice and exits with success, opening no window.
 */
#include <cstdio>

int main()
{
    std::puts("zerkol: the window is not there yet");
    return 0;
}
