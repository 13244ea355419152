/* Exits with 7, so the harness can show that a failing program fails. */
int main(void) { return 7; }
