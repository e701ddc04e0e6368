// The application's stand-in in the authorization tests: it only has to be running, from the
// folder the test put it in, until the test kills it.

#include <unistd.h>

int main()
{
    for (;;)
        pause();
}
