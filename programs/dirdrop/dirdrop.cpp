// dirdrop
int main() {}
