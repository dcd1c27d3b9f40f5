// Undefined behaviour is a finding like a crash: stop at the first report, with its stack.
extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
