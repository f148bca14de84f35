/* The null program: the floor every benchmark case is measured against. */
int main(void) { return 0; }
