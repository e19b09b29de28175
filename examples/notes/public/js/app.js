// Marks the page as scripted so a host test can see the script ran.
document.documentElement.dataset.scripted = "yes";
