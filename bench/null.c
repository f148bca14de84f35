/* The null program: a C program whose main returns at once. Built static
 * and dynamic against glibc, it shows what any glibc program pays before
 * main. */
int main(void) { return 0; }
