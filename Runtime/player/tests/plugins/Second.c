/* A plug-in the first one needs. */
int quarn_test_plugin_second(void)
{
    return 2;
}
