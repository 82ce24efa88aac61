/* A plug-in that opens only once the second one is in the process. */
int quarn_test_plugin_second(void);

int quarn_test_plugin_first(void)
{
    return quarn_test_plugin_second() + 1;
}
