// What starting and ending any dynamically linked program costs.
int main(void) { return 0; }
